import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Velmo.Player

// The skip-segment button over the video, 120 px above the bottom edge. Offered, it sits 24 px
// from the right edge; withdrawn, it slides out to the right while it fades and takes no input.
Item {
    id: overlay

    readonly property alias shown: skipModel.shown

    SkipIntroOverlayModel {
        id: skipModel
    }

    Button {
        id: skipButton
        objectName: "skipSegmentButton"

        readonly property real shownX: overlay.width - width - 24
        readonly property real hiddenX: overlay.width + 200

        x: skipModel.shown ? shownX : hiddenX
        y: overlay.height - height - 120
        opacity: skipModel.shown ? 1 : 0
        enabled: skipModel.shown
        focusPolicy: Qt.NoFocus
        leftPadding: 24
        rightPadding: 24
        topPadding: 16
        bottomPadding: 16
        text: skipModel.label

        Accessible.role: Accessible.Button
        Accessible.name: text.toLowerCase()

        Behavior on x {
            NumberAnimation { duration: 300; easing.type: Easing.Linear }
        }
        Behavior on opacity {
            NumberAnimation { duration: 300; easing.type: Easing.Linear }
        }

        contentItem: RowLayout {
            spacing: 8
            IconImage {
                width: 20
                height: 20
                // Qt converts the size to whole pixels; qmllint 6.4 takes the types as incompatible.
                sourceSize: Qt.size(20, 20) // qmllint disable type
                source: "qrc:/qt/qml/Velmo/Player/icons/skip_next.svg"
                color: "white"
                Accessible.ignored: true
            }
            Label {
                text: skipButton.text
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 15
                font.bold: true
                Accessible.ignored: true
            }
        }

        background: Rectangle {
            radius: 8
            color: skipButton.down ? "#CC3A4A55" : skipButton.hovered ? "#CC33424C" : "#B3263038"
            border.width: 1
            border.color: "#66FFFFFF"
        }

        onClicked: skipModel.skip()
    }
}
