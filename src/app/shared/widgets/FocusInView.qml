import QtQuick

// Keeps the control that gets the keyboard focus in sight: when it lies inside `content`,
// `flickable` scrolls just enough to show it with `margin` above and below it, its top first
// when it is taller than the view. Place it anywhere in the screen; it does nothing while
// disabled.
Item {
    id: keeper

    property Flickable flickable: null
    property Item content: flickable ? flickable.contentItem : null
    property real margin: 16

    visible: false

    function holds(item) {
        for (let p = item; p; p = p.parent) {
            if (p === keeper.content)
                return true
        }
        return false
    }

    function reveal(item) {
        const view = keeper.flickable
        if (!keeper.enabled || !view || !item || !keeper.holds(item))
            return
        const top = item.mapToItem(view.contentItem, 0, 0).y - keeper.margin
        const bottom = top + item.height + 2 * keeper.margin
        const maxY = Math.max(0, view.contentHeight - view.height)
        if (top < view.contentY || bottom - top > view.height)
            view.contentY = Math.max(0, Math.min(top, maxY))
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(bottom - view.height, maxY)
    }

    Connections {
        target: keeper.Window.window
        function onActiveFocusItemChanged() { keeper.reveal(keeper.Window.activeFocusItem) }
    }
}
