import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// A library's card: the icon of its kind in the accent colour, its name and, once known, its
// counts. One button for assistive tools; its texts are not read on their own.
AbstractButton {
    id: control

    property string glyph: "folder"
    property string name: ""
    property string countText: ""

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    // Narrow cards (1.5 wide per unit of height) still fit the icon, the name and two count lines.
    padding: 8

    Accessible.role: Accessible.Button

    Keys.onReturnPressed: (event) => { control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { control.clicked(); event.accepted = true }
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onPressAction: control.clicked()

    contentItem: ColumnLayout {
        spacing: 2
        Item { Layout.fillHeight: true }
        VelmoIcon {
            Layout.alignment: Qt.AlignHCenter
            glyph: control.glyph
            size: 32
            color: Theme.primary
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: control.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontBody
            font.bold: true
            color: Theme.textOnSurface
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            visible: control.countText !== ""
            horizontalAlignment: Text.AlignHCenter
            text: control.countText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Theme.fontLabel
            color: Theme.textOnSurfaceVariant
            Accessible.ignored: true
        }
        Item { Layout.fillHeight: true }
    }

    background: Rectangle {
        radius: 12
        color: Theme.surfaceContainerHigh
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.textOnSurface
            opacity: control.down ? 0.12 : control.hovered ? 0.06 : 0
        }
        FocusRing {
            control: control
            cornerRadius: 12
        }
    }
}
