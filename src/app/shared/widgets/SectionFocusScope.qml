import QtQuick
import Velmo.Widgets

// A keyboard section around a row, grid or list of cards: Tab and Shift+Tab leave it with one
// press, a screen reader announces "label, hint" when the focus enters it (no node of its own
// while the label is empty), and the cards inside read their position ("3 of 12") from it
// through SectionFocusInfo. itemCount -1: the cards get no position.
//
//   SectionFocusScope { label: title; hint: L10n.tr("horizontal_list"); itemCount: items.count; ListView { ... } }
SectionFocusScopeBase {
    id: section

    Accessible.role: Accessible.Grouping
    Accessible.name: section.announcement
    Accessible.ignored: section.label === ""
}
