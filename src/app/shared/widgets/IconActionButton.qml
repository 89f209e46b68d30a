import QtQuick
import QtQuick.Controls

// An icon-only button with a tooltip; its accessible name is `label`, or the tooltip when no
// label is given. Return and Enter press it as Space does.
ToolButton {
    id: control

    property string glyph: ""
    property string tip: ""
    property string label: ""
    property color iconColor: Theme.textOnSurface
    property int iconSize: 24

    implicitWidth: 48
    implicitHeight: 48
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.Button
    Accessible.name: label !== "" ? label : tip

    Keys.onReturnPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onPressAction: if (control.enabled) control.clicked()

    contentItem: Item {
        implicitWidth: control.iconSize
        implicitHeight: control.iconSize
        VelmoIcon {
            anchors.centerIn: parent
            glyph: control.glyph
            size: control.iconSize
            color: control.enabled ? control.iconColor : Theme.outline
        }
    }

    background: Item {
        implicitWidth: 48
        implicitHeight: 48
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.textOnSurface
            opacity: !control.enabled ? 0 : control.down ? 0.16 : control.hovered ? 0.08 : 0
        }
        FocusRing {
            control: control
            cornerRadius: width / 2
        }
    }

    // Plain text: the tip may hold a name that came from a server.
    ToolTip {
        id: toolTip
        text: control.tip
        visible: control.tip !== "" && (control.hovered || (control.activeFocus && control.focusReason !== Qt.MouseFocusReason))
        delay: 500
        contentItem: Label {
            text: toolTip.text
            textFormat: Text.PlainText
            color: Theme.inverseOnSurface
            font.pixelSize: Theme.fontLabel
        }
        background: Rectangle {
            color: Theme.inverseSurface
            radius: 4
        }
    }
}
