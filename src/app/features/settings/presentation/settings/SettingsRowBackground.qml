pragma ComponentBehavior: Bound

import QtQuick
import Velmo.Widgets

// Hover, press and keyboard-focus feedback of a settings row.
Item {
    id: root
    // The row's button: it reports being pressed and hovered.
    property Item control: parent

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.textOnSurface
        opacity: !root.control.enabled ? 0 : root.control.down ? 0.12 : root.control.hovered ? 0.06 : 0 // qmllint disable type
    }
    FocusRing {
        control: root.control
        anchors.margins: 1
        cornerRadius: 12
    }
}
