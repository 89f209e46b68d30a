import QtQuick
import Velmo.Widgets

// The progress bar of a running transfer: filled to `value` (0 to 1), or, while the size is not
// known, a segment that moves on with the waiting beat (not at frame rate).
Item {
    id: bar

    property real value: 0
    property bool indeterminate: false

    implicitHeight: 4
    Accessible.ignored: true

    WaitingBeat {
        id: beat
        running: bar.indeterminate && bar.visible
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.surfaceVariant
    }
    Rectangle {
        objectName: "transferBarFill"
        readonly property int slots: 8
        readonly property int slot: beat.step % (slots + 2)
        x: bar.indeterminate ? (slot - 2) * bar.width / slots : 0
        width: bar.indeterminate ? bar.width / 4 : bar.width * Math.max(0, Math.min(1, bar.value))
        height: parent.height
        radius: height / 2
        color: Theme.seed
    }
    clip: true
}
