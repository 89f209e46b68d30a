import QtQuick
import QtQuick.Controls.impl

// One of the app's monochrome icons (icons/<glyph>.svg), drawn in `color`. Decorative: the
// control that holds it carries the accessible name.
IconImage {
    id: root

    property string glyph: ""
    property int size: 24

    width: size
    height: size
    // Qt converts the size to whole pixels; qmllint 6.4 takes the types as incompatible.
    sourceSize: Qt.size(size, size) // qmllint disable type
    source: glyph !== "" ? Qt.resolvedUrl("icons/" + glyph + ".svg") : ""
    color: Theme.textOnSurface
    visible: glyph !== ""
    Accessible.ignored: true
}
