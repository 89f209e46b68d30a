import QtQuick
import Velmo.Player

// The engine's picture, fitted and centred on black, with the subtitle now shown drawn over it.
Item {
    id: root

    property MediaEngine engine

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    VideoSurface {
        id: surface
        anchors.fill: parent
        engine: root.engine
    }

    Rectangle {
        id: subtitleBox
        objectName: "subtitleBox"
        visible: surface.subtitleText.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(subtitleLabel.implicitWidth, root.width - 32)
        height: subtitleLabel.implicitHeight
        color: "#AA000000"

        Text {
            id: subtitleLabel
            objectName: "subtitleText"
            width: parent.width
            text: surface.subtitleText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 32
            font.weight: Font.Normal
            font.letterSpacing: 0
            font.wordSpacing: 0
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.4
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
