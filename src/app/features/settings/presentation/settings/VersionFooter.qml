import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// The app's icon and, once known, its version, centred at the end of the settings.
Column {
    id: footer

    // "Korvel Velmo v1.0.10 (1)"; "" hides the line.
    property string versionText: ""
    // What a screen reader says for it.
    property string versionLabel: ""

    topPadding: 8
    spacing: 12

    // The icon tile: rounded, over a soft shadow of a few widening, fading outlines.
    Item {
        objectName: "appIcon"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 80
        height: 80
        Accessible.ignored: true

        Repeater {
            model: 4
            Rectangle {
                required property int index
                anchors.centerIn: parent
                anchors.verticalCenterOffset: 3
                width: 80 + 2 * (index + 1)
                height: width
                radius: 18 + index + 1
                color: Theme.scrim
                opacity: 0.18 - index * 0.04
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 18
            color: Theme.surfaceContainerHighest
            Image {
                anchors.fill: parent
                source: "assets/icon/foreground.png"
                // Qt converts the size to whole pixels; qmllint 6.4 takes the types as incompatible.
                sourceSize: Qt.size(160, 160) // qmllint disable type
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
        }
    }

    Label {
        objectName: "versionText"
        anchors.horizontalCenter: parent.horizontalCenter
        bottomPadding: 24
        visible: footer.versionText !== ""
        text: footer.versionText
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        color: Theme.textOnSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: footer.versionLabel
    }
}
