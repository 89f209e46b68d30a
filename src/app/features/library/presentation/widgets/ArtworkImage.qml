import QtQuick
import Velmo.Widgets

// The one place where the library screens draw artwork until the shared artwork control (with its
// offline files and placeholder) is in this tree: a network image at a decode width, over a
// placeholder box while it loads, when the address is empty and when it fails.
Item {
    id: artwork

    property string itemId: ""
    property string source: ""
    property int decodeWidth: 400
    property int fillMode: Image.PreserveAspectCrop
    property color placeholderColor: Theme.surfaceContainerHigh

    Rectangle {
        anchors.fill: parent
        color: artwork.placeholderColor
        visible: image.status !== Image.Ready
    }

    Image {
        id: image
        anchors.fill: parent
        source: artwork.source
        fillMode: artwork.fillMode
        sourceSize.width: artwork.decodeWidth
        asynchronous: true
        cache: true
        clip: true
        Accessible.ignored: true
    }
}
