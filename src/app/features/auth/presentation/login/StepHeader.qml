import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// The top row of a step: a back arrow and the step's title.
RowLayout {
    id: header

    property string title: ""
    property string backTip: ""
    property string backLabel: ""
    readonly property alias backButton: backButton

    signal back()

    spacing: 8

    IconActionButton {
        id: backButton
        objectName: "backButton"
        glyph: "arrow_back"
        tip: header.backTip
        label: header.backLabel
        onClicked: header.back()
    }
    Label {
        Layout.fillWidth: true
        text: header.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        color: Theme.textOnSurface
        Accessible.role: Accessible.Heading
        Accessible.name: header.title
    }
}
