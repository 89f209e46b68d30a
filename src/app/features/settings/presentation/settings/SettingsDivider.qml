import QtQuick
import Velmo.Widgets

// The line between two sections of the settings, with some room above it.
Item {
    implicitHeight: 9
    Accessible.ignored: true

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }
}
