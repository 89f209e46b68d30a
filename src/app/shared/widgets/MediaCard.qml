import QtQuick
import Velmo.Widgets

// The poster card of an item: its artwork in a rounded frame of the item's shape, the unplayed
// badge of a series, the progress bar of a started item. A tap runs `clicked` (the screen decides
// what it opens). For assistive tools it is one button named by the card's label, with the named
// actions play, play next, mark watched and favourite; the Menu key and Shift+F10 open the same
// actions as a menu.
//
//   delegate: MediaCard { entry: model.card; semanticIndex: index; onClicked: open(model.itemId) }
//
// A grid makes a card for every cell it scrolls past: the card is a plain press area (CardButton)
// holding its frame, and what it draws over the artwork (shade, progress bar, focus ring) is one
// item; parts that few cards show are made only for those.
CardButton {
    id: card

    // The `card` role of a MediaItemListModel row; a default entry (no item) is a card that only
    // shows its shape.
    property mediaCardEntry entry
    // The card's place in its keyboard section, from 0; -1 for none.
    property int semanticIndex: -1

    // The entry's texts are read where they are shown, not kept in properties of the card: each
    // text a script property holds is a script string of its own, and a scrolling grid makes
    // thousands of cards.
    readonly property bool skeleton: !card.entry.valid
    readonly property real aspectRatio: card.entry.aspectRatio
    readonly property real progress: card.entry.progress
    readonly property var actionKeys: CatalogStatus.offline ? card.entry.offlineActions : card.entry.onlineActions

    function runAction(key) {
        if (!card.skeleton)
            MediaCardActions.run(key, card.entry.item)
    }

    SectionFocusInfo.index: card.semanticIndex

    implicitWidth: 140
    implicitHeight: 210
    focusPolicy: card.skeleton ? Qt.NoFocus : Qt.StrongFocus

    Accessible.role: Accessible.Button
    // The label, then the card's place in its section.
    Accessible.name: card.skeleton ? "" : card.entry.label + card.SectionFocusInfo.positionSuffix
    Accessible.ignored: card.skeleton
    CardAccessibility.actionKeys: card.actionKeys
    CardAccessibility.onActionRequested: (index) => card.runAction(card.actionKeys[index])

    function openActionMenu() {
        if (card.actionKeys.length === 0)
            return
        menuLoader.active = true
        menuLoader.item.openOverOwner()
    }

    onActionMenuRequested: card.openActionMenu()
    // What a press does, for assistive tools too.
    Accessible.onPressAction: card.clicked()

    // The frame keeps the item's shape inside whatever box the card is given.
    readonly property real frameWidth: Math.min(card.width, card.height * card.aspectRatio)
    readonly property real frameHeight: card.frameWidth / card.aspectRatio

    Rectangle {
        id: frame
        objectName: "cardFrame"
        width: card.frameWidth
        height: card.frameHeight
        // Wider shapes sit at the top of the box, level with the posters beside them.
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        radius: 8
        color: Theme.surfaceContainerHigh
        // Not clipped while its picture fits (see ArtworkImage): a clip draws every card of a
        // grid on its own.

        // Parts that only some cards show are made only for those (a grid makes many cards).
        Loader {
            anchors.fill: parent
            active: card.skeleton
            sourceComponent: Skeleton { radius: 8 }
        }

        // The artwork's placeholder, made with the card rather than by a loader: a grid makes and
        // drops cards all the time it scrolls.
        VelmoIcon {
            objectName: "cardPlaceholder"
            anchors.centerIn: parent
            visible: !card.skeleton && !artwork.ready
            glyph: "movie"
            size: 48
            color: Theme.outline
        }

        // The picture, in the frame itself (which clips it only while it is larger).
        ArtworkImage {
            id: artwork
            objectName: "artworkImage"
            visible: !card.skeleton
            itemId: card.entry.itemId
            imageUrl: card.entry.imageUrl
            cacheWidth: 400
        }

        Loader {
            objectName: "unplayedBadge"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            active: card.entry.unplayedText !== ""
            sourceComponent: Rectangle {
                // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                width: Math.min(badgeText.implicitWidth + 12, frame.width - 12) // qmllint disable unqualified
                height: badgeText.implicitHeight + 4
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.75)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                    width: Math.min(implicitWidth, frame.width - 24) // qmllint disable unqualified
                    text: card.entry.unplayedText // qmllint disable unqualified
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontLabel
                    color: Theme.textOnSurface
                }
            }
        }
    }

    // Over the frame, outside its clip: the focus ring lies around it.
    CardOverlay {
        objectName: "cardOverlay"
        anchors.fill: frame
        progress: card.skeleton ? -1 : card.progress
        shade: card.skeleton ? 0 : card.down ? 0.16 : card.hovered ? 0.08 : 0
        // Not after a click: the ring shows where the keyboard is.
        ringVisible: card.activeFocus && card.focusReason !== Qt.MouseFocusReason
        cornerRadius: 8
        shadeColor: Theme.textOnSurface
        barColor: Theme.seed
        ringColor: Theme.textOnSurface
    }

    Loader {
        id: menuLoader
        active: false
        sourceComponent: ActionMenu {
            objectName: "cardActionMenu"
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            owner: card // qmllint disable unqualified
            keys: card.actionKeys // qmllint disable unqualified
            entryPrefix: "cardAction_"
            onChosen: (key) => card.runAction(key)
        }
    }
}
