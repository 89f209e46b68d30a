import QtQuick
import Velmo.Widgets

// A block in place of content that is still loading, with a light band sweeping across it. The
// sweep starts only when the wait has lasted a moment: a quick load shows still blocks and costs
// no frames.
Rectangle {
    id: root

    property bool running: visible
    // How long the block stays still before the band starts.
    property int sweepDelayMs: 400

    radius: 6
    color: Theme.surfaceContainerHigh
    clip: true
    Accessible.ignored: true

    ClockTimer {
        id: delay
        interval: root.sweepDelayMs
        running: root.running
    }

    Rectangle {
        id: band
        visible: sweep.running
        width: root.width * 0.6
        height: root.height
        x: -width
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.transparent }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.07) }
            GradientStop { position: 1.0; color: Theme.transparent }
        }
        // On the render thread: the band moves without work on the UI thread.
        XAnimator on x {
            id: sweep
            running: false
            loops: Animation.Infinite
            from: -band.width
            to: root.width
            duration: 1200
        }
    }

    Connections {
        target: delay
        function onTriggered() {
            if (root.running && root.width > 0)
                sweep.start()
        }
    }
    onRunningChanged: if (!running) sweep.stop()
}
