import QtQuick
import Velmo.Widgets

// One item's image. Online: the image address through the disk-cached network (never while the
// active source does not allow network artwork), decoded at most `cacheWidth` pixels wide off the
// UI thread and faded in over 500 ms. Offline: the local file the offline catalogue records for the
// item, decoded at the same width and fitted whole, centred; no network request at all. The
// placeholder shows while there is no image: while it loads, when it fails, without an address.
Item {
    id: root

    property string itemId: ""
    // An address (a text converts): kept as one, it is never a script string while cards come and go.
    property url imageUrl
    property int fillMode: Image.PreserveAspectCrop
    property int cacheWidth: 400
    property Component placeholder: null

    readonly property bool offline: CatalogStatus.offline
    readonly property url source: offline
        ? CatalogStatus.localArtwork(itemId, CatalogStatus.offlineRevision)
        : (CatalogStatus.artworkAllowed ? imageUrl : "")
    readonly property bool ready: image.status === Image.Ready
    // The decoded picture, for a caller that draws it itself (a round portrait).
    readonly property alias decodedImage: image

    Accessible.ignored: true

    // Qt's own crop and fit modes would enlarge a picture narrower than cacheWidth to that width
    // when decoding it, on the CPU and in memory, for nothing the screen shows. So the picture is
    // decoded at most cacheWidth wide (a narrower one at its own size), and for those two modes the
    // image takes the cropped or fitted size itself, centred in the area, which clips it when it
    // is larger. A picture that fits is not clipped: a clip puts the area in a draw call of its
    // own, one for every card of a grid.
    clip: image.width > root.width + 0.01 || image.height > root.height + 0.01

    Loader {
        anchors.fill: parent
        active: !root.ready && root.placeholder !== null
        sourceComponent: root.placeholder
    }

    Image {
        id: image
        objectName: "artworkImage"
        readonly property bool fits: root.offline || root.fillMode === Image.PreserveAspectFit
        readonly property bool sizedHere: fits || root.fillMode === Image.PreserveAspectCrop
        // 0 until the picture is there, and for Qt's other modes (the image fills the area).
        readonly property real shapeScale: !sizedHere || implicitWidth <= 0 || implicitHeight <= 0 ? 0
            : fits ? Math.min(root.width / implicitWidth, root.height / implicitHeight)
                   : Math.max(root.width / implicitWidth, root.height / implicitHeight)
        anchors.centerIn: parent
        width: shapeScale > 0 ? implicitWidth * shapeScale : root.width
        height: shapeScale > 0 ? implicitHeight * shapeScale : root.height
        asynchronous: true
        source: root.source
        sourceSize.width: root.cacheWidth
        fillMode: sizedHere ? Image.Stretch : root.fillMode
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity {
            enabled: !root.offline
            NumberAnimation { duration: 500 }
        }
        Accessible.ignored: true
    }
}
