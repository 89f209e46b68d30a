import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// One configured source: its main area chooses it, the bin beside it asks to delete it.
Rectangle {
    id: card

    // {id, name, url, typeLabel}
    property var server: ({})

    signal choose()
    signal remove()

    implicitHeight: row.implicitHeight
    radius: 12
    color: Theme.surfaceContainerHigh

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        ChoiceCard {
            objectName: "chooseArea"
            Layout.fillWidth: true
            cardColor: "transparent"
            label: "Conectar al servidor " + card.server.typeLabel + ": " + card.server.name
                   + ". Dirección: " + card.server.url + "."
            onClicked: card.choose()

            VelmoIcon {
                glyph: "server"
                color: Theme.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "serverName"
                    Layout.fillWidth: true
                    text: card.server.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.textOnSurface
                    Accessible.ignored: true
                }
                Label {
                    objectName: "serverAddress"
                    Layout.fillWidth: true
                    text: card.server.typeLabel + " • " + card.server.url
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 13
                    color: Theme.textOnSurfaceVariant
                    Accessible.ignored: true
                }
            }
        }

        IconActionButton {
            objectName: "deleteButton"
            Layout.rightMargin: 4
            glyph: "delete_outline"
            iconColor: "#EF5350"
            tip: "Eliminar " + card.server.name
            label: "Eliminar servidor " + card.server.name
            onClicked: card.remove()
        }
    }
}
