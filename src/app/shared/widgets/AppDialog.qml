import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The frame of the app's dialogs: centred in the window, modal over the dimmed page, a rounded
// surface, the title announced as a heading, and the actions in a row at the bottom right.
//
//   AppDialog {
//       title: "Eliminar servidor"
//       contentItem: Label { text: "…" }
//       actions: [ ActionButton { text: "Cancelar"; onClicked: dialog.close() } ]
//   }
Dialog {
    id: dialog

    property real maxWidth: 440
    // The buttons, left to right.
    property alias actions: actionRow.data

    anchors.centerIn: Overlay.overlay
    width: Math.min(maxWidth, (parent ? parent.width : maxWidth) - 48)
    modal: true
    focus: true

    background: Rectangle {
        radius: 24
        color: Theme.surfaceContainerHigh
    }
    Overlay.modal: Rectangle {
        color: Theme.modalScrim
    }

    header: HeadingLabel {
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        padding: 24
        bottomPadding: 0
        font.pixelSize: Theme.fontTitle
        font.weight: Font.DemiBold
        color: Theme.textOnSurface
    }

    footer: Item {
        implicitWidth: actionRow.implicitWidth + 32
        implicitHeight: actionRow.implicitHeight + 16

        RowLayout {
            id: actionRow
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8
        }
    }
}
