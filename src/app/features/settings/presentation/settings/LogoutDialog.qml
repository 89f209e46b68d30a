import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// Asks before signing out. Cancel, Escape and a press outside all answer no. Made for one
// question and destroyed once closed.
AppDialog {
    id: dialog
    objectName: "logoutDialog"

    // The sign-out was confirmed; the dialog is already closing.
    signal confirmed()

    // Set by the first answer: a press while the dialog fades out answers nothing more.
    property bool answered: false

    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: L10n.tr("logout_confirmation_title")

    contentItem: Label {
        objectName: "logoutMessage"
        text: L10n.tr("logout_confirmation_body")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textOnSurfaceVariant
        font.pixelSize: Theme.fontBody
    }

    actions: [
        ActionButton {
            id: cancelButton
            objectName: "cancelLogoutButton"
            text: L10n.tr("cancel")
            outlined: true
            onClicked: {
                dialog.answered = true
                dialog.close()
            }
        },
        ActionButton {
            objectName: "confirmLogoutButton"
            text: L10n.tr("logout")
            fillColor: Theme.errorContainer
            labelColor: Theme.textOnErrorContainer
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
