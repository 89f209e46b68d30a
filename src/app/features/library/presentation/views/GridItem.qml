import QtQuick
import Velmo.Widgets

// One cell of the catalogue grid: the card filling the space above the item's name (bold, two
// lines at most) and its year in small dim digits. The texts are the card's: assistive tools
// read them from the card alone (a plain Text is no node of theirs).
Item {
    id: cell

    // The roles of its MediaItemListModel row, set by the grid straight from the model.
    required property mediaCardEntry card
    required property string name
    required property string subtitle
    required property int index
    // Two lines of the name's font (measured once by the grid).
    property real nameHeight: 34

    signal opened()
    // The card took the keyboard focus.
    signal focused()

    function takeFocus() { mediaCard.forceActiveFocus(Qt.TabFocusReason) }

    MediaCard {
        id: mediaCard
        objectName: "gridCard_" + cell.card.itemId
        width: parent.width
        // No taller than its shape: the name follows a wide card's picture.
        height: Math.min(parent.height - 8 - nameLabel.height - yearLabel.height, width / aspectRatio)
        entry: cell.card
        semanticIndex: cell.index
        onClicked: cell.opened()
        onActiveFocusChanged: if (activeFocus) cell.focused()
    }
    Text {
        id: nameLabel
        anchors.top: mediaCard.bottom
        anchors.topMargin: 8
        width: parent.width
        height: cell.nameHeight
        text: cell.name
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: Theme.fontCaption
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        verticalAlignment: Text.AlignTop
        color: Theme.textOnSurface
    }
    Text {
        id: yearLabel
        anchors.top: nameLabel.bottom
        width: parent.width
        text: cell.subtitle
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontLabel
        color: Theme.textOnSurfaceVariant
    }
}
