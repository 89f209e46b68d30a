import QtQuick

// Keeps the control that takes the keyboard focus in sight in a vertical Flickable: when the
// focus lands on a control inside `content` (the flickable's content unless told) that lies
// wholly or partly outside the visible part, the flickable scrolls just enough to show it with
// `margin` above and below (its top, when it is taller). A control may name a larger area to show
// with it, `property Item revealArea` (a card its row, heading and captions included), which is
// shown instead whenever it fits. Place it anywhere in the screen; it does nothing while disabled
// or while the flickable is hidden.
//
//   Flickable { id: list; FocusInView { flickable: list } ... }
Item {
    id: keeper

    property Flickable flickable: null
    property Item content: flickable ? flickable.contentItem : null
    property real margin: 16

    visible: false

    Connections {
        target: keeper.Window.window
        function onActiveFocusItemChanged() { keeper.reveal(keeper.Window.activeFocusItem) }
    }

    function holds(item) {
        for (let p = item; p; p = p.parent) {
            if (p === keeper.content)
                return true
        }
        return false
    }

    function reveal(focused) {
        const view = keeper.flickable
        if (!keeper.enabled || !view || !view.visible || !focused || !keeper.holds(focused))
            return
        const area = focused.revealArea
        const item = area && keeper.holds(area) && area.height + 2 * keeper.margin <= view.height
            ? area : focused
        const top = item.mapToItem(view.contentItem, 0, 0).y - keeper.margin
        const bottom = top + item.height + 2 * keeper.margin
        const lowest = view.originY
        const highest = Math.max(lowest, view.originY + view.contentHeight - view.height)
        if (top < view.contentY || bottom - top > view.height)
            view.contentY = Math.max(lowest, Math.min(top, highest))
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(bottom - view.height, highest)
    }
}
