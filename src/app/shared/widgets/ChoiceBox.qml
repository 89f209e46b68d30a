import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmo.Widgets

// A drop-down whose choice is not typed: the shown choice is a plain text hidden from assistive
// tools, so the box is their one node, named by its owner (the style's own read-only text field
// is listed as a focusable, unnamed editable text).
ComboBox {
    id: box

    contentItem: Label {
        padding: 6
        leftPadding: box.mirrored ? 0 : 12
        rightPadding: box.mirrored ? 12 : 0
        text: box.displayText
        textFormat: Text.PlainText
        // The size the style's text field had.
        font.pixelSize: Theme.fontBodyLarge
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: box.enabled ? box.Material.foreground : box.Material.hintTextColor
        Accessible.ignored: true
    }
}
