import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// Shows the Quick Connect code while the step waits for its approval. It closes only by its
// Cancel button (or when the sign-in succeeds).
Dialog {
    id: dialog
    objectName: "quickConnectDialog"

    // The code as shown ("ABC-DEF" for a code of six characters).
    property string code: ""

    signal cancelled()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, (parent ? parent.width : 420) - 48)
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    title: L10n.tr("quick_connect_dialog_title")

    background: Rectangle {
        radius: 24
        color: Theme.surfaceContainerHigh
    }
    Overlay.modal: Rectangle {
        color: "#99000000"
    }

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        padding: 24
        bottomPadding: 0
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: Theme.textOnSurface
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    contentItem: ColumnLayout {
        spacing: 20

        Label {
            Layout.fillWidth: true
            text: L10n.tr("quick_connect_instruction")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textOnSurfaceVariant
            font.pixelSize: 15
        }
        Label {
            id: codeLabel
            objectName: "quickConnectCode"
            Layout.alignment: Qt.AlignHCenter
            text: dialog.code
            textFormat: Text.PlainText
            font.pixelSize: 40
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
                color: "transparent"
                border.width: 2
                border.color: Theme.textOnSurface
                visible: codeLabel.activeFocus
            }
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: dialog.visible
            Accessible.name: L10n.tr("loading")
        }
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        ActionButton {
            objectName: "cancelQuickConnectButton"
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            text: L10n.tr("cancel")
            outlined: true
            onClicked: {
                dialog.close()
                dialog.cancelled()
            }
        }
    }

    onOpened: codeLabel.forceActiveFocus(Qt.TabFocusReason)
}
