import QtQuick

// The outline that shows which control has the keyboard focus (not drawn after a mouse press).
Rectangle {
    id: ring

    // Any item: a control tells how it took the focus, a plain item does not (the ring shows then).
    property Item control: parent
    property real cornerRadius: 8

    anchors.fill: parent
    anchors.margins: -3
    radius: ring.cornerRadius + 3
    color: Theme.transparent
    border.width: 2
    border.color: Theme.textOnSurface
    visible: ring.control && ring.control.activeFocus && ring.control.focusReason !== Qt.MouseFocusReason // qmllint disable type
}
