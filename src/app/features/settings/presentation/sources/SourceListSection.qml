pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velmo.Widgets
import Velmo.Settings

// The configured sources of the settings: "Añadir nuevo servidor", then one card per source in
// stored order. While the list first loads a spinner stands in its place; when it cannot be read
// its error is shown and the rest of the settings stay usable.
Column {
    id: section
    objectName: "sourceList"

    // Where failures are told (a SnackBarHost), and where dialogs open over.
    property var snackBars: null
    property Item dialogParent: section
    readonly property alias model: sectionModel

    spacing: 8

    ServerSectionModel {
        id: sectionModel
        onSwitchFailed: (message) => section._tell("No se pudo cambiar de servidor: " + message)
        onRemoveFailed: (message) => section._tell("No se pudo eliminar el servidor: " + message)
        onLeaveFailed: (message) => section._tell("No se pudo salir del servidor: " + message)
    }

    function _tell(text) {
        if (snackBars)
            snackBars.show(text)
    }

    // Asks whether to delete the source; removes it only once confirmed. Returns the dialog.
    function confirmDelete(serverId, name, url) {
        const dialog = deleteDialog.createObject(section.dialogParent, { serverName: name, serverUrl: url }) as DeleteSourceDialog
        dialog.confirmed.connect(() => sectionModel.remove(serverId))
        dialog.open()
        return dialog
    }

    Component {
        id: deleteDialog
        DeleteSourceDialog {}
    }

    WaitingIndicator {
        objectName: "sourcesLoading"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: sectionModel.status === ServerSectionModel.Loading
        running: visible
        Accessible.name: L10n.tr("loading")
    }

    Label {
        objectName: "sourcesError"
        x: 16
        width: parent.width - 32
        visible: sectionModel.status === ServerSectionModel.Failed
        text: "Error: " + sectionModel.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
    }

    Column {
        objectName: "sourceCards"
        x: 16
        width: parent.width - 32
        visible: sectionModel.status === ServerSectionModel.Ready
        spacing: 8

        ActionButton {
            objectName: "addServerButton"
            width: parent.width
            glyph: "add_link"
            text: "Añadir nuevo servidor"
            bold: true
            onClicked: sectionModel.addNewServer()
        }

        Repeater {
            model: sectionModel.servers
            SourceCard {
                required property int index
                required property string serverId
                required property string name
                required property string url
                required property string typeLabel
                required property bool active
                required property string accessibleLabel

                objectName: "sourceCard_" + index
                width: parent.width
                serverName: name
                serverUrl: url
                kindLabel: typeLabel
                isActive: active
                spokenLabel: accessibleLabel
                onChoose: sectionModel.switchTo(serverId)
                onRemove: section.confirmDelete(serverId, name, url)
            }
        }
    }
}
