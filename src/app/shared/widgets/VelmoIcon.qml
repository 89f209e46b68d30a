import QtQuick
import Velmo.Widgets

// One of the app's monochrome icons (icons/<glyph>.svg), drawn in `color`. Decorative: the
// control that holds it carries the accessible name. The tinted picture comes from the
// "velmoicon" image provider, so every icon of one glyph, colour and size shares one.
Image {
    id: root

    property string glyph: ""
    property int size: 24
    property color color: Theme.textOnSurface

    width: size
    height: size
    // Qt converts the size to whole pixels; qmllint 6.4 takes the types as incompatible.
    sourceSize: Qt.size(size, size) // qmllint disable type
    // Drawn at the size it was made for, centred, as Qt's IconImage draws an icon that fits.
    fillMode: Image.Pad
    source: glyph !== "" ? "image://velmoicon/" + glyph + "/" + root.color.toString().slice(1) : ""
    visible: glyph !== ""
    Accessible.ignored: true
}
