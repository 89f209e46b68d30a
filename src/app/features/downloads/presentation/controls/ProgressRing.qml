import QtQuick
import QtQuick.Controls.Material
import Velmo.Widgets

// A small circular progress: a ring that fills clockwise from the top up to `progress` (0 to 1)
// when `determinate`, else the app's spinner. Decorative: its control names the progress.
Item {
    id: ring

    property bool determinate: false
    property real progress: 0
    property color color: Theme.primary
    property real lineWidth: 2.5

    implicitWidth: 20
    implicitHeight: 20
    Accessible.ignored: true

    Canvas {
        id: arc
        anchors.fill: parent
        visible: ring.determinate
        readonly property real shown: Math.max(0, Math.min(1, ring.progress))
        onShownChanged: requestPaint()
        onVisibleChanged: if (visible) requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = (Math.min(width, height) - ring.lineWidth) / 2
            ctx.lineWidth = ring.lineWidth
            ctx.strokeStyle = Qt.rgba(ring.color.r, ring.color.g, ring.color.b, 0.25)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            if (shown <= 0)
                return
            ctx.strokeStyle = ring.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * shown)
            ctx.stroke()
        }
    }

    WaitingIndicator {
        anchors.fill: parent
        padding: 0
        visible: !ring.determinate
        running: visible
        Material.accent: ring.color
    }
}
