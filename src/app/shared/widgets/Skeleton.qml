import QtQuick

// A block in place of content that is still loading, with a light band sweeping across it.
Rectangle {
    id: root

    property bool running: visible

    radius: 6
    color: Theme.surfaceContainerHigh
    clip: true
    Accessible.ignored: true

    Rectangle {
        id: band
        width: root.width * 0.6
        height: root.height
        x: -width
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.transparent }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.07) }
            GradientStop { position: 1.0; color: Theme.transparent }
        }
        NumberAnimation on x {
            running: root.running && root.width > 0
            loops: Animation.Infinite
            from: -band.width
            to: root.width
            duration: 1200
        }
    }
}
