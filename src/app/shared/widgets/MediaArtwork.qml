import QtQuick
import Velmo.Widgets

// One item's image. Online: the image address through the disk-cached network (never while the
// active source does not allow network artwork), decoded at `cacheWidth` pixels wide off the UI
// thread and faded in over 500 ms. Offline: the local file the offline catalogue records for the
// item, decoded at the same width and fitted whole, centred; no network request at all. The
// placeholder shows while there is no image: while it loads, when it fails, without an address.
Item {
    id: root

    property string itemId: ""
    property string imageUrl: ""
    property int fillMode: Image.PreserveAspectCrop
    property int cacheWidth: 400
    property Component placeholder: null

    readonly property bool offline: CatalogStatus.offline
    readonly property url source: offline
        ? CatalogStatus.localArtwork(itemId, CatalogStatus.offlineRevision)
        : (CatalogStatus.artworkAllowed && imageUrl !== "" ? imageUrl : "")
    readonly property bool ready: image.status === Image.Ready
    // The decoded picture, for a caller that draws it itself (a round portrait).
    readonly property alias decodedImage: image

    Accessible.ignored: true

    Loader {
        anchors.fill: parent
        active: !root.ready && root.placeholder !== null
        sourceComponent: root.placeholder
    }

    Image {
        id: image
        objectName: "artworkImage"
        anchors.fill: parent
        asynchronous: true
        source: root.source
        sourceSize.width: root.cacheWidth
        fillMode: root.offline ? Image.PreserveAspectFit : root.fillMode
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        clip: true
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity {
            enabled: !root.offline
            NumberAnimation { duration: 500 }
        }
        Accessible.ignored: true
    }
}
