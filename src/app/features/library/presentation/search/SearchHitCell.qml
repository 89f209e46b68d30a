import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library

// One hit of the search grid: the poster over the title and subtitle. The poster stands where the
// shared media card goes once it is in this tree; the card carries the whole label.
ItemDelegate {
    id: cell

    property string itemId
    property string title
    property string subtitle
    property string baseLabel
    property string imageUrl
    property string positionText: ""

    focusPolicy: Qt.StrongFocus
    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: positionText === "" ? baseLabel : baseLabel + ". " + positionText + "."
    Keys.onReturnPressed: cell.clicked()
    Keys.onEnterPressed: cell.clicked()

    background: Rectangle {
        color: "transparent"
        radius: 10
        border.width: cell.activeFocus ? 2 : 0
        border.color: Theme.fieldOutlineFocused
    }

    contentItem: ColumnLayout {
        spacing: 4
        ArtworkImage {
            Layout.fillWidth: true
            Layout.fillHeight: true
            itemId: cell.itemId
            source: cell.imageUrl
            decodeWidth: 400
        }
        Label {
            Layout.fillWidth: true
            text: cell.title
            textFormat: Text.PlainText
            font.bold: true
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.textOnSurface
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            visible: cell.subtitle !== ""
            text: cell.subtitle
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontLabel
            elide: Text.ElideRight
            color: Theme.textOnSurfaceVariant
            Accessible.ignored: true
        }
    }
}
