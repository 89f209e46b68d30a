import QtQuick

// Keeps the control that takes the keyboard focus in sight in a vertical Flickable: when the
// focus lands on a control inside it that lies wholly or partly outside the visible part, the
// Flickable scrolls just enough to show it with a margin (its top, when it is taller). A control
// may name a larger area to show with it, `property Item revealArea` (a card its row, heading and
// captions included), which is shown instead whenever it fits.
//
//   Flickable { id: list; FocusReveal { flickable: list } ... }
Item {
    id: reveal

    property Flickable flickable: null
    property real margin: 16

    Connections {
        target: reveal.Window.window
        function onActiveFocusItemChanged() { reveal.show(reveal.Window.activeFocusItem) }
    }

    function contains(item) {
        for (let p = item; p; p = p.parent) {
            if (p === reveal.flickable.contentItem)
                return true
        }
        return false
    }

    function show(focused) {
        const flick = reveal.flickable
        if (!flick || !focused || !flick.visible || !reveal.contains(focused))
            return
        const area = focused.revealArea
        const item = area && reveal.contains(area) && area.height + 2 * reveal.margin <= flick.height
            ? area : focused
        const top = item.mapToItem(flick.contentItem, 0, 0).y - reveal.margin
        const bottom = top + item.height + 2 * reveal.margin
        const lowest = flick.originY
        const highest = Math.max(lowest, flick.originY + flick.contentHeight - flick.height)
        if (top < flick.contentY || bottom - top > flick.height)
            flick.contentY = Math.max(lowest, Math.min(top, highest))
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom - flick.height, highest)
    }
}
