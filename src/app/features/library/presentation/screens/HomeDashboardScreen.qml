import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmo.Widgets
import Velmo.Library

// The home dashboard: continue watching, next up and recently added, each a row of cards (or its
// placeholder while it loads; nothing when it failed or is empty). Pulling the list down reloads
// the three rows. Left and Right walk the cards of a row, Up and Down go to the card last focused
// in the next row that has cards (in a row not visited yet, the one under or over the card left);
// the list follows the focus.
Page {
    id: root

    readonly property alias model: home

    title: L10n.tr("dashboard_title")
    Accessible.name: title

    Keys.onUpPressed: (event) => { event.accepted = root.moveBetweenRows(-1) }
    Keys.onDownPressed: (event) => { event.accepted = root.moveBetweenRows(1) }

    function holds(ancestor, item) {
        for (let p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }

    // True when the focus was in a row (it stays put at the first or the last row).
    function moveBetweenRows(step) {
        const rowList = [continueWatching, nextUp, latest]
        const focused = root.Window.activeFocusItem
        const from = rowList.findIndex(row => root.holds(row, focused))
        if (from < 0)
            return false
        const sceneX = focused.mapToItem(null, focused.width / 2, 0).x
        for (let i = from + step; i >= 0 && i < rowList.length; i += step) {
            if (rowList[i].focusCardFrom(sceneX))
                break
        }
        return true
    }

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        Material.background: Theme.background
        HeadingLabel {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            text: L10n.tr("dashboard_title")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTitleLarge
            color: Theme.textOnSurface
        }
    }

    HomeDashboardModel { id: home }

    Flickable {
        id: list
        objectName: "homeList"
        anchors.fill: parent
        contentHeight: rows.implicitHeight
        clip: true
        ScrollBar.vertical: ScrollBar { Accessible.name: root.title }

        FocusInView { flickable: list }

        // Pulling past the top by this much and letting go reloads.
        readonly property real pullDistance: 72
        onDragEnded: if (contentY < -pullDistance) home.refresh()

        WaitingIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            y: -list.contentY - height - 8
            visible: list.contentY < -8
            running: visible
            opacity: Math.min(1, -list.contentY / list.pullDistance)
            Accessible.ignored: true
        }

        Column {
            id: rows
            width: list.width
            topPadding: 8
            spacing: 24

            Label {
                objectName: "noDownloadsYet"
                visible: home.showsNoDownloads
                width: parent.width
                height: visible ? Math.max(contentHeight, list.height / 2) : 0
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                text: L10n.tr("no_downloads_yet")
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.fontBodyLarge
            }

            HomeRow {
                id: continueWatching
                objectName: "continueWatchingRow"
                width: parent.width
                row: home.continueWatching
                title: L10n.tr("continue_watching")
            }
            HomeRow {
                id: nextUp
                objectName: "nextUpRow"
                width: parent.width
                row: home.nextUp
                title: L10n.tr("next_up_section")
            }
            HomeRow {
                id: latest
                objectName: "latestRow"
                width: parent.width
                row: home.latest
                title: L10n.tr("latest_section")
            }
            Item {
                width: 1
                height: 32 - rows.spacing
            }
        }
    }
}
