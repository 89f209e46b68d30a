import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A drop-down whose choice is not typed: the shown choice is a plain text hidden from assistive
// tools, so the box is their one node, named by its owner (the style's own read-only text field
// is listed as a focusable, unnamed editable text).
ComboBox {
    id: box

    contentItem: Label {
        leftPadding: box.mirrored ? 0 : 12
        rightPadding: box.mirrored ? 12 : 0
        text: box.displayText
        textFormat: Text.PlainText
        font: box.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: box.enabled ? box.Material.foreground : box.Material.hintTextColor
        Accessible.ignored: true
    }
}
