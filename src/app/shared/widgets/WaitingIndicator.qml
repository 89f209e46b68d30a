pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmo.Widgets

// The app's spinner, in place of a bare BusyIndicator: a ring of eight dots in the Material
// accent colour whose bright head moves on by one dot at each WaitingBeat. A screen that waits
// then changes a few times a second instead of being redrawn at frame rate for as long as it
// waits; every spinner and skeleton of the window moves on the same beat.
BusyIndicator {
    id: control

    readonly property int dotCount: 8
    readonly property WaitingBeat beat: WaitingBeat {
        running: control.running && control.visible
    }
    // The ring inside the padding; no ids below, so the style's own spinner is never made.
    readonly property real side: Math.min(availableWidth, availableHeight)
    readonly property real dot: Math.max(3, side * 0.22)

    implicitWidth: 48
    implicitHeight: 48
    padding: 6

    contentItem: Item {
        implicitWidth: 36
        implicitHeight: 36
        visible: control.running

        Repeater {
            model: control.dotCount
            Rectangle {
                required property int index
                readonly property real angle: 2 * Math.PI * index / control.dotCount - Math.PI / 2
                readonly property real reach: (control.side - control.dot) / 2
                // Beats since the head passed this dot: the trail fades behind it.
                readonly property int behind: ((control.beat.step - index) % control.dotCount + control.dotCount)
                                              % control.dotCount

                x: control.availableWidth / 2 + reach * Math.cos(angle) - width / 2
                y: control.availableHeight / 2 + reach * Math.sin(angle) - height / 2
                width: control.dot
                height: control.dot
                radius: width / 2
                color: control.Material.accent
                opacity: behind < 4 ? [1, 0.7, 0.45, 0.25][behind] : 0.12
            }
        }
    }
}
