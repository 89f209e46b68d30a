import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// Placeholder: shows what the route built the player with (item id, start position, local file,
// "↓" for a download record, "≡" for a fixed episode list).
PlaceholderScreen {
    id: root
    title: L10n.tr("player_title")

    readonly property var args: routePage ? routePage.payload : undefined

    function clock(ms) {
        const total = Math.floor(ms / 1000)
        const h = Math.floor(total / 3600)
        const m = Math.floor(total / 60) % 60
        const s = total % 60
        const two = n => (n < 10 ? "0" : "") + n
        return (h > 0 ? h + ":" + two(m) : m) + ":" + two(s)
    }

    Label {
        objectName: "routeArguments"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 + 24
        textFormat: Text.PlainText
        color: Theme.textOnSurfaceVariant
        text: {
            const a = root.args
            if (!a)
                return ""
            const parts = [a.itemId]
            if (a.startPositionMs !== null)
                parts.push(root.clock(a.startPositionMs))
            if (a.offlinePath !== null)
                parts.push(a.offlinePath)
            if (a.hasOfflineDownload)
                parts.push("↓")
            if (a.hasEpisodePlaylist)
                parts.push("≡")
            return parts.join(" · ")
        }
    }
}
