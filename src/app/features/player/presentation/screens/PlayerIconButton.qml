import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

// A round white icon button over the video with a tooltip, which is also its accessible name.
// It never takes the keyboard focus: the player page keeps it for its keys.
ToolButton {
    id: control

    property url iconSource
    property int iconSize: 32
    property string tip: ""

    implicitWidth: iconSize + 16
    implicitHeight: iconSize + 16
    padding: 0
    focusPolicy: Qt.NoFocus

    Accessible.role: Accessible.Button
    Accessible.name: tip

    ToolTip.visible: hovered && tip !== ""
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Item {
        IconImage {
            anchors.centerIn: parent
            width: control.iconSize
            height: control.iconSize
            sourceSize: Qt.size(control.iconSize, control.iconSize)
            source: control.iconSource
            color: "white"
            Accessible.ignored: true
        }
    }

    background: Rectangle {
        radius: width / 2
        color: "white"
        opacity: control.down ? 0.2 : control.hovered ? 0.1 : 0
    }
}
