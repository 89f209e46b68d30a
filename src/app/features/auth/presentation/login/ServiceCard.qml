import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// One kind of source on the service choice: icon, title, description and a chevron, announced
// as one button "title. description".
ChoiceCard {
    id: card

    property string title: ""
    property string description: ""
    property string glyph: ""
    property color iconColor: Theme.primary

    label: title + ". " + description

    VelmoIcon {
        glyph: card.glyph
        size: 40
        color: card.iconColor
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.Bold
            color: Theme.textOnSurface
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            text: card.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.textOnSurfaceVariant
            Accessible.ignored: true
        }
    }
    VelmoIcon {
        glyph: "chevron_right"
        color: Theme.textOnSurfaceVariant
    }
}
