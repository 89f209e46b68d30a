import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A button with a label, an optional leading icon and a busy state that shows a small progress
// indicator instead of the label. Filled in the primary colour, or outlined. Return and Enter
// press it as Space does.
Button {
    id: control

    property string glyph: ""
    property bool outlined: false
    property bool busy: false
    property bool bold: false
    property color fillColor: Theme.primary
    property color labelColor: outlined ? Theme.primary : Theme.textOnPrimary
    // Read out while busy.
    property string busyLabel: ""

    implicitHeight: 48
    implicitWidth: Math.max(120, contentItem.implicitWidth + leftPadding + rightPadding)
    leftPadding: 20
    rightPadding: 20
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.Button
    Accessible.name: busy && busyLabel !== "" ? busyLabel : text

    Keys.onReturnPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onPressAction: if (control.enabled) control.clicked()

    // Its parts refer to each other by id, so it is made at once rather than deferred.
    contentItem: Item { // qmllint disable deferred-property-id
        implicitWidth: row.implicitWidth
        implicitHeight: Math.max(row.implicitHeight, 24)

        RowLayout {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 8
            visible: !control.busy

            VelmoIcon {
                glyph: control.glyph
                size: 20
                color: control.enabled ? control.labelColor : Theme.textOnSurfaceVariant
            }
            Label {
                Layout.fillWidth: true
                text: control.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Theme.fontBody
                font.bold: control.bold
                font.weight: control.bold ? Font.Bold : Font.Medium
                color: control.enabled ? control.labelColor : Theme.textOnSurfaceVariant
                Accessible.ignored: true
            }
        }

        WaitingIndicator {
            anchors.centerIn: parent
            implicitWidth: 24
            implicitHeight: 24
            padding: 0
            visible: control.busy
            running: control.busy
            Material.accent: control.outlined ? Theme.primary : Theme.textOnSurface
            Accessible.ignored: true
        }
    }

    background: Rectangle {
        implicitHeight: 48
        radius: height / 2
        color: control.outlined ? Theme.transparent
             : control.enabled ? control.fillColor
             : Theme.surfaceContainerHighest
        border.width: control.outlined ? 1 : 0
        border.color: control.enabled ? Theme.outline : Theme.outlineVariant

        // Hover and press feedback.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.outlined ? Theme.primary : Theme.textOnPrimary
            opacity: !control.enabled ? 0 : control.down ? 0.16 : control.hovered ? 0.08 : 0
        }
        FocusRing {
            control: control
            cornerRadius: parent.radius
        }
    }
}
