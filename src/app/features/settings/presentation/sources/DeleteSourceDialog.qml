import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// Asks before a configured source is deleted. "Cancelar", Escape and a press outside keep it.
// Made for one question and destroyed once closed.
AppDialog {
    id: dialog
    objectName: "deleteServerDialog"

    property string serverName: ""
    property string serverUrl: ""

    // "Eliminar" was chosen; the dialog is already closing.
    signal confirmed()

    // Set by the first answer: a press while the dialog fades out answers nothing more.
    property bool answered: false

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
            onClicked: {
                dialog.answered = true
                dialog.close()
            }
        },
        ActionButton {
            objectName: "confirmDeleteButton"
            text: "Eliminar"
            fillColor: Theme.failureStrong
            labelColor: Theme.textOnFailure
            onClicked: {
                if (dialog.answered)
                    return
                dialog.answered = true
                dialog.close()
                dialog.confirmed()
            }
        }
    ]

    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    onClosed: destroy()
}
