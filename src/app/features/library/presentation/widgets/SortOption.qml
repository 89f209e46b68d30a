import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// One entry of the sort menu: a check mark before the current field, the same empty space
// before the others, then the label.
RowLayout {
    id: option

    property string label: ""
    property bool selected: false

    spacing: 12

    Item {
        implicitWidth: 20
        implicitHeight: 20
        VelmoIcon {
            objectName: "sortCheck"
            anchors.fill: parent
            size: 20
            glyph: option.selected ? "check" : ""
            color: Theme.primary
        }
    }
    Label {
        Layout.fillWidth: true
        text: option.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.textOnSurface
        Accessible.ignored: true
    }
}
