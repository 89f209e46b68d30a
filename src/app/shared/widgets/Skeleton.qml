import QtQuick
import Velmo.Widgets

// A block in place of content that is still loading, with a light band sweeping across it. The
// sweep starts only when the wait has lasted a moment: a quick load shows still blocks and costs
// no frames. The band then moves on at each WaitingBeat, the same beat for every skeleton and
// spinner of the window, so a long wait redraws a few times a second rather than at frame rate.
Rectangle {
    id: root

    property bool running: visible
    // How long the block stays still before the band starts.
    property int sweepDelayMs: 400
    // Beats the band takes to cross the block.
    readonly property int sweepBeats: 10
    property bool sweeping: false

    radius: 6
    color: Theme.surfaceContainerHigh
    clip: true
    Accessible.ignored: true

    ClockTimer {
        id: delay
        interval: root.sweepDelayMs
        running: root.running
        onTriggered: root.sweeping = root.running && root.width > 0
    }

    WaitingBeat {
        id: beat
        running: root.sweeping
    }

    Rectangle {
        id: band
        // From the shared count, so the bands of all blocks cross together.
        readonly property int phase: beat.step % root.sweepBeats
        visible: root.sweeping
        width: root.width * 0.6
        height: root.height
        x: -width + (root.width + width) * phase / (root.sweepBeats - 1)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.transparent }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.07) }
            GradientStop { position: 1.0; color: Theme.transparent }
        }
    }

    onRunningChanged: if (!running) sweeping = false
}
