import QtQuick
import Velmo.Widgets

// One item's image in an area of its own, with a placeholder while there is none: while it loads,
// when it fails, without an address. The picture itself (online from the disk-cached network,
// covering the area and faded in; offline the local file the offline catalogue records, fitted
// whole; decoded at most `cacheWidth` pixels wide) is an ArtworkImage, which a card places in its
// own frame without this area. Decorative: neither the area nor the picture is a node of
// assistive tools.
Item {
    id: root

    property string itemId: ""
    // An address (a text converts): kept as one, it is never a script string while cards come and go.
    property url imageUrl
    property int cacheWidth: 400
    property Component placeholder: null

    readonly property url source: image.source
    readonly property bool ready: image.ready
    // The decoded picture, for a caller that draws it itself (a round portrait).
    readonly property alias decodedImage: image

    Loader {
        anchors.fill: parent
        active: !root.ready && root.placeholder !== null
        sourceComponent: root.placeholder
    }

    ArtworkImage {
        id: image
        objectName: "artworkImage"
        itemId: root.itemId
        imageUrl: root.imageUrl
        cacheWidth: root.cacheWidth
    }
}
