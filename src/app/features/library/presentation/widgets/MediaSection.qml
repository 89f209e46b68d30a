pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// A titled horizontal row of cards, 260 px high, 140 px wide cards 12 apart, each over its title
// (bold, two lines at most) and subtitle. The row is one keyboard section named by its title;
// Left and Right move the focus along its cards, focusCardFrom() brings it in from another row.
SectionFocusScope {
    id: section

    property string title: ""
    // A MediaItemListModel whose cards are labelled from their captions.
    property var items: null
    property int cardWidth: 140
    property int rowHeight: 260
    // Caption lines under the cards; the overview rows of a library page show none.
    property bool captions: true
    // Called with the id of the tapped card's item.
    signal opened(string itemId)

    label: section.title
    hint: L10n.tr("horizontal_list")
    itemCount: section.items ? section.items.count : 0

    implicitHeight: heading.height + 8 + row.height

    // Gives the focus to the card last focused in the row, else to the card nearest to the
    // scene's x (the card left in the row above or below); false without cards.
    function focusCardFrom(sceneX) {
        return row.focusCardFrom(sceneX)
    }

    HeadingLabel {
        id: heading
        objectName: "sectionHeading"
        x: 16
        width: parent.width - 32
        text: section.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.fontTitleLarge
        font.bold: true
        color: Theme.textOnSurface
        Accessible.name: section.title
    }

    CardRow {
        id: row
        objectName: "sectionRow"
        anchors.top: heading.bottom
        anchors.topMargin: 8
        width: parent.width
        height: section.rowHeight
        spacing: 12
        leftMargin: 16
        rightMargin: 16
        model: section.items
        cacheBuffer: 320

        delegate: FocusScope {
            id: cell
            required property int index
            required property var model
            width: section.cardWidth
            height: row.height

            Column {
                anchors.fill: parent
                spacing: 4

                MediaCard {
                    id: card
                    objectName: "card_" + cell.model.itemId
                    // Brought into sight with its heading and captions when the focus comes.
                    property Item revealArea: section
                    width: parent.width
                    // No taller than its shape: the caption follows a wide card's picture.
                    height: Math.min(parent.height - (section.captions ? captionBlock.height + 4 : 0),
                                     width / aspectRatio)
                    focus: true
                    entry: cell.model.card
                    semanticIndex: cell.index
                    onClicked: section.opened(cell.model.itemId)
                    onActiveFocusChanged: if (activeFocus) row.follow(cell.index)
                }
                Column {
                    id: captionBlock
                    objectName: "cardCaption"
                    visible: section.captions
                    width: parent.width
                    Label {
                        width: parent.width
                        height: 2 * fontMetrics.height
                        text: cell.model.title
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
                        width: parent.width
                        text: cell.model.subtitle
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontLabel
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textOnSurfaceVariant
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    FontMetrics {
        id: fontMetrics
        font.pixelSize: Theme.fontCaption
        font.bold: true
    }
}
