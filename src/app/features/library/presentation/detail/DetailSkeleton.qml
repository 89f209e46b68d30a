import QtQuick
import QtQuick.Layouts
import Velmo.Widgets

// The detail page while its item loads: blocks where the title, a subtitle, the play button, the
// synopsis and a heading will be, and four circles for the cast, shimmering: brighter and darker
// again over twelve beats of the shared WaitingBeat (1.5 s), a change per beat, not per frame.
Rectangle {
    id: skeleton
    color: "black"

    WaitingBeat {
        id: beat
        running: skeleton.visible
    }
    readonly property int phase: beat.step % 12
    readonly property real shimmer: 0.4 + 0.4 * (phase <= 6 ? phase : 12 - phase) / 6

    ColumnLayout {
        x: 24
        y: 260
        width: Math.min(skeleton.width - 48, 960)
        spacing: 16
        opacity: skeleton.shimmer
        Repeater {
            model: [[0.6, 36], [0.3, 16], [1.0, 56], [1.0, 64], [0.25, 20]]
            Rectangle {
                required property var modelData
                Layout.preferredWidth: modelData[0] * parent.width
                Layout.preferredHeight: modelData[1]
                radius: 8
                color: Theme.surfaceContainerHighest
            }
        }
        Row {
            spacing: 16
            Repeater {
                model: 4
                Rectangle { width: 80; height: 80; radius: 40; color: Theme.surfaceContainerHighest }
            }
        }
    }
}
