import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A card that acts as one choice: one button for assistive tools, whose name is `label` (the
// card's texts joined into a sentence; the texts inside are not announced on their own). Its
// content is laid out in a row. Return and Enter press it as Space does.
AbstractButton {
    id: control

    property string label: ""
    property color cardColor: Theme.surfaceContainerHigh
    default property alias content: row.data

    implicitWidth: 320
    implicitHeight: Math.max(64, row.implicitHeight + topPadding + bottomPadding)
    padding: 16
    topPadding: 12
    bottomPadding: 12
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    Accessible.role: Accessible.Button
    Accessible.name: label

    Keys.onReturnPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }

    contentItem: RowLayout {
        id: row
        spacing: 16
    }

    background: Rectangle {
        radius: 12
        color: control.cardColor

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.textOnSurface
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.06 : 0
        }
        FocusRing {
            control: control
            cornerRadius: 12
        }
    }
}
