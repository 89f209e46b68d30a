import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// One cell of the catalogue grid: the card filling the space above the item's name (bold, two
// lines at most) and its year in small dim digits. The texts are the card's: assistive tools
// read them from the card alone.
Item {
    id: cell

    property var item
    property string name: ""
    property string year: ""
    property string imageUrl: ""
    property int index: -1

    signal opened()
    // The card took the keyboard focus.
    signal focused()

    function takeFocus() { card.forceActiveFocus(Qt.TabFocusReason) }

    MediaCard {
        id: card
        objectName: "gridCard_" + (cell.item ? cell.item.id : "")
        width: parent.width
        height: parent.height - 8 - nameLabel.height - (yearLabel.visible ? yearLabel.height : 0)
        item: cell.item
        imageUrl: cell.imageUrl
        semanticIndex: cell.index
        onClicked: cell.opened()
        onActiveFocusChanged: if (activeFocus) cell.focused()
    }
    Label {
        id: nameLabel
        anchors.top: card.bottom
        anchors.topMargin: 8
        width: parent.width
        height: 2 * metrics.height
        text: cell.name
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: Theme.fontCaption
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        verticalAlignment: Text.AlignTop
        color: Theme.textOnSurface
        Accessible.ignored: true
    }
    Label {
        id: yearLabel
        anchors.top: nameLabel.bottom
        width: parent.width
        visible: cell.year !== ""
        text: cell.year
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontLabel
        color: Theme.textOnSurfaceVariant
        Accessible.ignored: true
    }
    FontMetrics {
        id: metrics
        font.pixelSize: Theme.fontCaption
        font.bold: true
    }
}
