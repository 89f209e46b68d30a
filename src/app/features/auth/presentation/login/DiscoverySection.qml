pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// The servers that the search on the local network found, with a button to search again.
ColumnLayout {
    id: section
    objectName: "discoverySection"

    // The servers found, in order of arrival (a list model with the roles serverId, name, address).
    property var servers: null
    readonly property int serverCount: servers ? servers.count : 0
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
            font.pixelSize: Theme.fontTitleSmall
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

    WaitingIndicator {
        objectName: "discoveryProgress"
        Layout.alignment: Qt.AlignHCenter
        visible: section.discovering && section.serverCount === 0
        running: visible
        Accessible.name: L10n.tr("searching_servers")
    }

    ColumnLayout {
        objectName: "foundServers"
        Layout.fillWidth: true
        visible: section.serverCount > 0
        spacing: 8

        Repeater {
            model: section.servers
            ChoiceCard {
                required property int index
                required property string name
                required property string address

                objectName: "discoveredServer_" + index
                Layout.fillWidth: true
                glyph: "server"
                title: name
                subtitle: address
                label: "Servidor encontrado: " + name + ". Dirección: " + address + "."
                onClicked: section.select(address)
            }
        }
    }

    Label {
        objectName: "noServersFound"
        Layout.fillWidth: true
        visible: !section.discovering && section.serverCount === 0
        text: "No se encontraron servidores en tu red local."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontBodySmall
        color: Theme.textOnSurfaceVariant
    }
}
