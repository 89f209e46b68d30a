import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// The servers that the search on the local network found, with a button to search again.
ColumnLayout {
    id: section
    objectName: "discoverySection"

    // {id, name, address} per server, in order of arrival.
    property var servers: []
    property bool discovering: false

    signal select(string address)
    signal refresh()

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: L10n.tr("discovered_servers")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.textOnSurface
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        IconActionButton {
            objectName: "refreshDiscoveryButton"
            glyph: "refresh"
            tip: L10n.tr("search_again")
            enabled: !section.discovering
            onClicked: section.refresh()
        }
    }

    BusyIndicator {
        objectName: "discoveryProgress"
        Layout.alignment: Qt.AlignHCenter
        visible: section.discovering && section.servers.length === 0
        running: visible
        Accessible.name: L10n.tr("searching_servers")
    }

    ColumnLayout {
        objectName: "foundServers"
        Layout.fillWidth: true
        visible: section.servers.length > 0
        spacing: 8

        Repeater {
            model: section.servers
            ChoiceCard {
                required property var modelData
                required property int index
                objectName: "discoveredServer_" + index
                Layout.fillWidth: true
                label: "Servidor encontrado: " + modelData.name + ". Dirección: " + modelData.address + "."
                onClicked: section.select(modelData.address)

                VelmoIcon {
                    glyph: "server"
                    color: Theme.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: Theme.textOnSurface
                        Accessible.ignored: true
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.address
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.textOnSurfaceVariant
                        Accessible.ignored: true
                    }
                }
                VelmoIcon {
                    glyph: "chevron_right"
                    color: Theme.textOnSurfaceVariant
                }
            }
        }
    }

    Label {
        objectName: "noServersFound"
        Layout.fillWidth: true
        visible: !section.discovering && section.servers.length === 0
        text: "No se encontraron servidores en tu red local."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 14
        color: Theme.textOnSurfaceVariant
    }
}
