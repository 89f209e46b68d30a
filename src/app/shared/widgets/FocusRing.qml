import QtQuick

// The outline that shows which control has the keyboard focus (not drawn after a mouse press).
Rectangle {
    property Item control: parent
    property real cornerRadius: 8

    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: Theme.transparent
    border.width: 2
    border.color: Theme.textOnSurface
    visible: control && control.activeFocus && control.focusReason !== Qt.MouseFocusReason
}
