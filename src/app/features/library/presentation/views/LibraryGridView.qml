import QtQuick
import QtQuick.Controls
import Velmo.Widgets
import Velmo.Library

// The paged catalogue of one library: a grid of poster cells (at most 160 px wide, 12 apart,
// 0.55 wide per unit of height, 16 px margins) that asks for the next page 500 px before its end,
// with a footer while more pages may exist. Only the cells on screen exist. A new sort starts the
// grid at its top once the reloaded items arrive; until then the old ones stay.
Item {
    id: root
    objectName: "libraryGrid"

    property string libraryId: ""

    readonly property alias model: gridModel
    readonly property alias view: grid

    LibraryGridModel {
        id: gridModel
        libraryId: root.libraryId
        // A new key: back to the top once the new state is there.
        property bool pendingTop: false
        onScrollKeyChanged: pendingTop = true
        onStateChanged: {
            if (pendingTop && status !== LibraryGridModel.Loading) {
                pendingTop = false
                grid.positionViewAtBeginning()
            }
        }
    }

    readonly property int spacing: 12
    readonly property real available: width - 32
    readonly property int columns: Math.max(1, Math.ceil((available + spacing) / (160 + spacing)))
    readonly property real cellWidth: (available - (columns - 1) * spacing) / columns
    readonly property real cellHeight: cellWidth / 0.55

    FontMetrics {
        id: nameMetrics
        font.pixelSize: Theme.fontCaption
        font.bold: true
    }

    LoadingGrid {
        objectName: "loadingGrid"
        anchors.fill: parent
        visible: gridModel.status === LibraryGridModel.Loading
        columns: root.columns
        cellWidth: root.cellWidth
        cellHeight: root.cellHeight
        spacing: root.spacing
    }

    Column {
        objectName: "gridError"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: gridModel.status === LibraryGridModel.Failed
        spacing: 16
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Error: " + gridModel.errorText
            textFormat: Text.PlainText
            color: Theme.textOnSurface
        }
        ActionButton {
            objectName: "gridRetryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.tr("retry")
            onClicked: gridModel.retry()
        }
    }

    Label {
        objectName: "noItemsFound"
        anchors.centerIn: parent
        visible: gridModel.status === LibraryGridModel.Empty
        text: L10n.tr("no_items_found")
        textFormat: Text.PlainText
        color: Theme.textOnSurfaceVariant
        font.pixelSize: Theme.fontBodyLarge
        Accessible.name: text
    }

    SectionFocusScope {
        anchors.fill: parent
        visible: gridModel.status === LibraryGridModel.Ready
        focus: true
        label: L10n.tr("library")
        hint: L10n.tr("item_grid")
        // The items are a list model with a count, given as a plain item model.
        itemCount: gridModel.items.count // qmllint disable type

        GridView {
            id: grid
            objectName: "catalogGrid"
            anchors.fill: parent
            leftMargin: 16
            rightMargin: 16 - root.spacing
            topMargin: 16
            bottomMargin: 16
            clip: true
            cellWidth: root.cellWidth + root.spacing
            cellHeight: root.cellHeight + root.spacing
            model: gridModel.items
            keyNavigationEnabled: true
            ScrollBar.vertical: ScrollBar { Accessible.name: L10n.tr("library") }

            // Only scrolling asks for the next page; the footer's button does the rest.
            onContentYChanged: gridModel.scrolledNearEnd(Math.max(0, originY + contentHeight + bottomMargin - height - contentY))
            // Arrow keys move the current cell; the focus follows it while it is in the grid.
            // The current item is a GridItem.
            onCurrentIndexChanged: if (currentItem && focusInside()) currentItem.takeFocus() // qmllint disable type
            function focusInside() {
                for (let p = Window.activeFocusItem; p; p = p.parent) {
                    if (p === grid)
                        return true
                }
                return false
            }

            delegate: GridItem {
                // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                width: root.cellWidth // qmllint disable unqualified
                height: root.cellHeight // qmllint disable unqualified
                nameHeight: 2 * nameMetrics.height // qmllint disable unqualified
                onOpened: gridModel.open(index) // qmllint disable unqualified
                onFocused: grid.currentIndex = index // qmllint disable unqualified
            }

            footer: Item {
                // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                width: grid.width - grid.leftMargin - grid.rightMargin // qmllint disable unqualified
                height: gridModel.hasMore ? footerColumn.implicitHeight + 32 : 0 // qmllint disable unqualified
                visible: gridModel.hasMore // qmllint disable unqualified
                Column {
                    id: footerColumn
                    anchors.centerIn: parent
                    spacing: 8
                    WaitingIndicator {
                        objectName: "loadingMore"
                        anchors.horizontalCenter: parent.horizontalCenter
                        // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                        visible: gridModel.isLoadingMore // qmllint disable unqualified
                        running: visible
                        Accessible.name: L10n.tr("loading")
                    }
                    Label {
                        objectName: "loadMoreError"
                        anchors.horizontalCenter: parent.horizontalCenter
                        // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                        visible: !gridModel.isLoadingMore && gridModel.hasLoadMoreError // qmllint disable unqualified
                        text: L10n.tr("error_loading_more")
                        textFormat: Text.PlainText
                        color: Theme.textOnSurfaceVariant
                        Accessible.name: text
                    }
                    ActionButton {
                        objectName: "loadMoreButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                        visible: !gridModel.isLoadingMore // qmllint disable unqualified
                        outlined: true
                        text: gridModel.hasLoadMoreError ? L10n.tr("retry") : L10n.tr("load_more") // qmllint disable unqualified
                        onClicked: gridModel.loadMore() // qmllint disable unqualified
                    }
                }
            }
        }
    }
}
