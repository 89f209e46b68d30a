import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

// A round white icon button over the video with a tooltip, which is also its accessible name.
// Reached with Tab and pressed with Enter or Space; a click leaves the keyboard focus where it
// was, so the page's keys keep working after the mouse was used.
ToolButton {
    id: control

    property url iconSource
    property int iconSize: 32
    property string tip: ""

    implicitWidth: iconSize + 16
    implicitHeight: iconSize + 16
    padding: 0
    focusPolicy: Qt.TabFocus

    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: control.clicked()

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    ToolTip.visible: (hovered || visualFocus) && tip !== ""
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Item {
        IconImage {
            anchors.centerIn: parent
            width: control.iconSize
            height: control.iconSize
            // Qt converts the size to whole pixels; qmllint 6.4 takes the types as incompatible.
            sourceSize: Qt.size(control.iconSize, control.iconSize) // qmllint disable type
            source: control.iconSource
            color: "white"
            Accessible.ignored: true
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "white"
            opacity: control.down ? 0.2 : control.hovered || control.visualFocus ? 0.1 : 0
        }
        // Which button has the keyboard focus.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: "white"
            visible: control.visualFocus
        }
    }
}
