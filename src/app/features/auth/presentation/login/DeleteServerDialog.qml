import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// Asks before a configured source is deleted. Tapping outside or Escape cancels. Created for one
// question (ServerListStep.showDeleteConfirm) and destroyed once closed.
Dialog {
    id: dialog
    objectName: "deleteServerDialog"

    property string serverName: ""
    property string serverUrl: ""

    // "Eliminar" was chosen; the dialog is already closing.
    signal confirmed()

    anchors.centerIn: parent
    width: Math.min(440, (parent ? parent.width : 440) - 48)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: "Eliminar servidor"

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

    contentItem: Label {
        objectName: "deleteMessage"
        text: "¿Estás seguro de que deseas eliminar el servidor '" + dialog.serverName + "' (" + dialog.serverUrl + ")?"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textOnSurfaceVariant
        font.pixelSize: 15
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        ActionButton {
            id: cancelButton
            objectName: "cancelDeleteButton"
            Layout.bottomMargin: 16
            text: "Cancelar"
            outlined: true
            focus: true
            onClicked: dialog.close()
        }
        ActionButton {
            objectName: "confirmDeleteButton"
            Layout.bottomMargin: 16
            Layout.rightMargin: 16
            text: "Eliminar"
            fillColor: Theme.failureStrong
            labelColor: "#FFFFFF"
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
    }

    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    // Made for one question: gone once closed.
    onClosed: destroy()
}
