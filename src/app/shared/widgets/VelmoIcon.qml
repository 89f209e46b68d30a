import QtQuick
import Velmo.Widgets

// One of the app's monochrome icons (icons/<glyph>.svg), drawn in `color` at `size`, centred.
// Decorative: the control that holds it carries the accessible name (a plain item is no node of
// assistive tools, so it needs no Accessible attachment to stay hidden). The tinted picture comes
// from the "velmoicon" image provider, once per glyph, colour and size, and all icons of a window
// share its texture.
TintedIcon {
    color: Theme.textOnSurface
    visible: glyph !== ""
}
