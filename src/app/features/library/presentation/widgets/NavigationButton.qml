import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// One destination of the bottom bar or the side rail: its icon (filled while selected) and,
// unless compact, its label beside or below it; the tooltip says where it leads.
AbstractButton {
    id: control

    property string glyph: ""
    property string selectedGlyph: glyph
    property string label: ""
    property string tip: ""
    property bool selected: false
    // Label beside the icon (extended rail) instead of below it (bottom bar).
    property bool horizontal: false
    property bool showsLabel: true
    // Whether the hint shows: on hover or keyboard focus, but not once the button was used until
    // the pointer (or the focus) leaves it, so no hint lingers over the screen just chosen.
    readonly property bool showsTip: tip !== "" && !tipDismissed
        && (hovered || (activeFocus && focusReason !== Qt.MouseFocusReason))
    property bool tipDismissed: false

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitHeight: horizontal ? 56 : 64
    implicitWidth: horizontal ? 200 : 80

    Accessible.role: Accessible.PageTab
    Accessible.name: control.label
    Accessible.description: control.tip
    Accessible.checkable: true
    Accessible.checked: control.selected

    onPressed: tipDismissed = true
    onClicked: tipDismissed = true
    onHoveredChanged: if (!hovered) tipDismissed = false
    onActiveFocusChanged: if (!activeFocus && !hovered) tipDismissed = false

    Keys.onReturnPressed: (event) => { control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { control.clicked(); event.accepted = true }
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onPressAction: control.clicked()

    contentItem: Item {
        GridLayout {
            anchors.centerIn: control.horizontal ? undefined : parent
            anchors.left: control.horizontal ? parent.left : undefined
            anchors.leftMargin: control.horizontal ? 16 : 0
            anchors.verticalCenter: parent.verticalCenter
            width: control.horizontal ? parent.width - 32 : implicitWidth
            flow: control.horizontal ? GridLayout.LeftToRight : GridLayout.TopToBottom
            columnSpacing: 12
            rowSpacing: 4

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 56
                implicitHeight: 32
                radius: 16
                color: control.selected ? Theme.secondaryContainer : Theme.transparent
                VelmoIcon {
                    anchors.centerIn: parent
                    glyph: control.selected ? control.selectedGlyph : control.glyph
                    color: control.selected ? Theme.textOnSecondaryContainer : Theme.textOnSurfaceVariant
                }
            }
            Label {
                Layout.fillWidth: control.horizontal
                Layout.maximumWidth: control.horizontal ? -1 : control.width - 8
                Layout.alignment: control.horizontal ? Qt.AlignVCenter : Qt.AlignHCenter
                objectName: "destinationLabel"
                visible: control.showsLabel
                text: control.label
                textFormat: Text.PlainText
                // Beside the icon a long name gives way in its middle, so its end (a library's
                // count) stays; the tooltip and the accessible name hold it whole.
                elide: control.horizontal ? Text.ElideMiddle : Text.ElideRight
                horizontalAlignment: control.horizontal ? Text.AlignLeft : Text.AlignHCenter
                font.pixelSize: Theme.fontLabel
                font.weight: control.selected ? Font.Bold : Font.Medium
                color: control.selected ? Theme.textOnSurface : Theme.textOnSurfaceVariant
                Accessible.ignored: true
            }
        }
    }

    background: Rectangle {
        radius: 12
        color: Theme.textOnSurface
        opacity: control.down ? 0.12 : control.hovered ? 0.06 : 0
        FocusRing {
            control: control
            cornerRadius: 12
        }
    }

    ToolTip {
        id: toolTip
        text: control.tip
        visible: control.showsTip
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
