import QtQuick
import Velmo.Widgets

// Stand-in for the shared keyboard section until it is in this tree: Tab and Shift+Tab leave the
// section at once, it is announced by its label (", " and the hint when there is one), and a card
// asks positionText(index) for its place ("3 of 12") when the section has an item count.
FocusScope {
    id: section

    property string label: ""
    property string hint: ""
    property int itemCount: -1

    function positionText(index) {
        return itemCount < 0 ? "" : L10n.tr("position_of_total", [String(index + 1), String(itemCount)])
    }

    Accessible.role: label !== "" ? Accessible.Grouping : Accessible.NoRole
    Accessible.name: label === "" ? "" : hint === "" ? label : label + ", " + hint

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat || (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab))
            return
        const backwards = event.key === Qt.Key_Backtab || (event.modifiers & Qt.ShiftModifier)
        const next = section.nextItemInFocusChain(!backwards)
        let target = next
        // Skip what lies inside the section itself.
        while (target && target !== section && section.isAncestorOf(target))
            target = target.nextItemInFocusChain(!backwards)
        if (target && target !== section)
            target.forceActiveFocus(backwards ? Qt.BacktabFocusReason : Qt.TabFocusReason)
        event.accepted = true
    }

    function isAncestorOf(item) {
        for (let p = item ? item.parent : null; p; p = p.parent) {
            if (p === section)
                return true
        }
        return false
    }
}
