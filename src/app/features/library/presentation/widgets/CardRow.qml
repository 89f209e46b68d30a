import QtQuick

// A horizontal row of cards the keyboard walks: Left and Right move the current card and the
// focus with it, and the card that takes the focus is scrolled wholly into sight. Its delegates
// are focus scopes holding the card with `focus: true`, which call follow(index) when their card
// takes the focus (by Tab or a press) so the arrows go on from there. focusCardFrom() brings the
// focus in from a row above or below; Shift+Tab into the row lands where it was last, too.
ListView {
    id: row

    orientation: ListView.Horizontal
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    keyNavigationEnabled: true
    // No highlight: the focus ring of the card shows where the keyboard is.
    highlightFollowsCurrentItem: false

    // The card that last had the focus in the row, -1 before any had it.
    property int lastFocused: -1
    // Whether the focus was inside the row at its last move.
    property bool holdsFocus: false

    function follow(index) {
        if (row.currentIndex !== index)
            row.currentIndex = index
        row.positionViewAtIndex(index, ListView.Contain)
    }

    onCurrentIndexChanged: if (row.activeFocus) row.positionViewAtIndex(row.currentIndex, ListView.Contain)
    onCountChanged: if (row.lastFocused >= row.count) row.lastFocused = -1

    function focusCard(index, reason) {
        row.currentIndex = index
        row.positionViewAtIndex(index, ListView.Contain)
        const cell = row.itemAtIndex(index)
        if (!cell)
            return false
        cell.forceActiveFocus(reason)
        return true
    }

    // Gives the focus to the card last focused in the row, or in a row the focus has not been in
    // yet to the card whose middle is nearest to the scene's x; false without cards.
    function focusCardFrom(sceneX) {
        if (row.lastFocused >= 0 && row.focusCard(row.lastFocused, Qt.TabFocusReason))
            return true
        let best = -1
        let bestDistance = Infinity
        for (let i = 0; i < row.count; ++i) {
            const cell = row.itemAtIndex(i)
            if (!cell)
                continue
            const distance = Math.abs(cell.mapToItem(null, cell.width / 2, 0).x - sceneX)
            if (distance < bestDistance) {
                best = i
                bestDistance = distance
            }
        }
        return best >= 0 && row.focusCard(best, Qt.TabFocusReason)
    }

    // The index of the card that holds `item`, -1 when none in the row does. The delegate's own
    // index, not its place: a delegate made by this very move is not laid out yet.
    function indexHolding(item) {
        for (let p = item; p; p = p.parent) {
            if (p.parent === row.contentItem) {
                // Every delegate of a card row has a required index; the linter sees an Item.
                const index = p.index // qmllint disable type
                return typeof index === "number" ? index : -1
            }
        }
        return -1
    }

    // Shift+Tab from outside lands on the row's last card in the focus chain; the focus goes on
    // to the card it last had here instead.
    Connections {
        target: row.Window.window
        function onActiveFocusItemChanged() {
            const focused = row.Window.activeFocusItem
            const at = row.indexHolding(focused)
            // The cards are controls, which tell why they took the focus; the linter sees an Item.
            const cameBack = at >= 0 && !row.holdsFocus && focused.focusReason === Qt.BacktabFocusReason // qmllint disable type
            if (cameBack && row.lastFocused >= 0 && row.lastFocused !== at
                    && row.focusCard(row.lastFocused, Qt.BacktabFocusReason))
                return
            row.holdsFocus = at >= 0
            if (at >= 0)
                row.lastFocused = at
        }
    }
}
