pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velmo.Widgets
import Velmo.Library

// The user's stars for an item. The choice shows at once and is taken back when the source
// refuses it; `failed` carries the message for the page's snack bar.
ChoiceBox {
    id: bar

    property string itemId
    property var rating
    signal failed(string text)

    readonly property alias model_: ratings
    objectName: "ratingBar"
    implicitWidth: 220
    model: ratings.entries
    currentIndex: ratings.selectedIndex
    displayText: currentIndex < 0 ? "" : currentText
    Accessible.name: ratings.accessibleLabel

    RatingBarModel {
        id: ratings
        itemId: bar.itemId
        rating: bar.rating
        onFailed: (text) => bar.failed(text)
    }

    onActivated: (index) => ratings.choose(index)

    delegate: ItemDelegate {
        id: entry
        required property int index
        required property string modelData
        width: bar.width
        highlighted: bar.highlightedIndex === index
        contentItem: Row {
            spacing: 8
            VelmoIcon {
                glyph: entry.index === 0 ? "star_border" : "star"
                color: entry.index === 0 ? Theme.textOnSurfaceVariant : "#FFC107"
                size: 20
            }
            Label {
                text: entry.modelData
                textFormat: Text.PlainText
                color: Theme.textOnSurface
            }
        }
    }
}
