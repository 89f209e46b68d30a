import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// Asks before a configured source is deleted. Tapping outside or Escape cancels. Created for one
// question (ServerListStep.showDeleteConfirm) and destroyed once closed.
AppDialog {
    id: dialog
    objectName: "deleteServerDialog"

    property string serverName: ""
    property string serverUrl: ""

    // "Eliminar" was chosen; the dialog is already closing.
    signal confirmed()

    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: "Eliminar servidor"

    contentItem: Label {
        objectName: "deleteMessage"
        text: "¿Estás seguro de que deseas eliminar el servidor '" + dialog.serverName + "' (" + dialog.serverUrl + ")?"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textOnSurfaceVariant
        font.pixelSize: Theme.fontBody
    }

    actions: [
        ActionButton {
            id: cancelButton
            objectName: "cancelDeleteButton"
            text: "Cancelar"
            outlined: true
            focus: true
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: "confirmDeleteButton"
            text: "Eliminar"
            fillColor: Theme.failureStrong
            labelColor: Theme.textOnFailure
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
    ]

    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    // Made for one question: gone once closed.
    onClosed: destroy()
}
