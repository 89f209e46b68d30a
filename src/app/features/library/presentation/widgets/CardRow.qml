import QtQuick

// A horizontal row of cards the keyboard walks: Left and Right move the current card and the
// focus with it, and the card that takes the focus is scrolled wholly into sight. Its delegates
// are focus scopes holding the card with `focus: true`, which call follow(index) when their card
// takes the focus (by Tab or a press) so the arrows go on from there. focusCardNear() brings the
// focus in from a row above or below.
ListView {
    id: row

    orientation: ListView.Horizontal
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    keyNavigationEnabled: true
    // No highlight: the focus ring of the card shows where the keyboard is.
    highlightFollowsCurrentItem: false

    function follow(index) {
        if (row.currentIndex !== index)
            row.currentIndex = index
        row.positionViewAtIndex(index, ListView.Contain)
    }

    onCurrentIndexChanged: if (row.activeFocus) row.positionViewAtIndex(row.currentIndex, ListView.Contain)

    // Gives the focus to the card whose middle is nearest to the scene's x; false without cards.
    function focusCardNear(sceneX) {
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
        if (best < 0)
            return false
        row.currentIndex = best
        row.positionViewAtIndex(best, ListView.Contain)
        row.itemAtIndex(best).forceActiveFocus(Qt.TabFocusReason)
        return true
    }
}
