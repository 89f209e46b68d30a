import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// Shows the Quick Connect code while the step waits for its approval. It closes only by its
// Cancel button, or when the waiting ends (signed in, or failed for good).
AppDialog {
    id: dialog
    objectName: "quickConnectDialog"

    // The code as shown ("ABC-DEF" for a code of six characters).
    property string code: ""

    signal cancelled()

    parent: Overlay.overlay
    maxWidth: 420
    closePolicy: Popup.NoAutoClose
    title: L10n.tr("quick_connect_dialog_title")

    // Its parts refer to each other by id, so it is made at once rather than deferred.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 20

        Label {
            Layout.fillWidth: true
            text: L10n.tr("quick_connect_instruction")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textOnSurfaceVariant
            font.pixelSize: Theme.fontBody
        }
        Label {
            id: codeLabel
            objectName: "quickConnectCode"
            Layout.alignment: Qt.AlignHCenter
            text: dialog.code
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontDisplay
            font.weight: Font.Bold
            font.letterSpacing: 8
            color: Theme.primary
            activeFocusOnTab: true
            Accessible.role: Accessible.StaticText
            Accessible.name: dialog.code
            Rectangle {
                anchors.fill: parent
                anchors.margins: -6
                radius: 8
                color: Theme.transparent
                border.width: 2
                border.color: Theme.textOnSurface
                visible: codeLabel.activeFocus
            }
        }
        WaitingIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: dialog.visible
            Accessible.name: L10n.tr("loading")
        }
    }

    actions: [
        ActionButton {
            objectName: "cancelQuickConnectButton"
            text: L10n.tr("cancel")
            outlined: true
            onClicked: {
                dialog.close()
                dialog.cancelled()
            }
        }
    ]

    onOpened: codeLabel.forceActiveFocus(Qt.TabFocusReason)
}
