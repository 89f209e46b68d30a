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
    sourceSize: Qt.size(size, size)
    source: glyph !== "" ? Qt.resolvedUrl("icons/" + glyph + ".svg") : ""
    color: Theme.textOnSurface
    visible: glyph !== ""
    Accessible.ignored: true
}
