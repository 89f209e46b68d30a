import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// One configured source: its main area chooses it, the bin beside it asks to delete it.
Rectangle {
    id: card

    property string serverName: ""
    property string serverUrl: ""
    // "JELLYFIN", "SFTP", "FTP"
    property string kindLabel: ""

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
            cardColor: Theme.transparent
            glyph: "server"
            title: card.serverName
            subtitle: card.kindLabel + " • " + card.serverUrl
            chevron: false
            label: "Conectar al servidor " + card.kindLabel + ": " + card.serverName
                   + ". Dirección: " + card.serverUrl + "."
            onClicked: card.choose()
        }

        IconActionButton {
            objectName: "deleteButton"
            Layout.rightMargin: 4
            glyph: "delete_outline"
            iconColor: Theme.destructiveAccent
            tip: "Eliminar " + card.serverName
            label: "Eliminar servidor " + card.serverName
            onClicked: card.remove()
        }
    }
}
