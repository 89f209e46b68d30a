import QtQuick
import Velmo.Widgets

// Hover, press and keyboard-focus feedback of a settings row.
Item {
    property Item control: parent

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.textOnSurface
        opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.06 : 0
    }
    FocusRing {
        control: parent.control
        anchors.margins: 1
        cornerRadius: 12
    }
}
