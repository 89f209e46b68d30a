import QtQuick
import QtQuick.Layouts
import Velmo.Widgets

// The detail page while its item loads: blocks where the title, a subtitle, the play button, the
// synopsis and a heading will be, and four circles for the cast, shimmering.
Rectangle {
    id: skeleton
    color: "black"

    property real shimmer: 0.4
    SequentialAnimation on shimmer {
        loops: Animation.Infinite
        running: skeleton.visible
        NumberAnimation { to: 0.8; duration: 700 }
        NumberAnimation { to: 0.4; duration: 700 }
    }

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
