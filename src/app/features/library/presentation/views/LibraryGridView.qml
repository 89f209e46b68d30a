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
        itemCount: gridModel.items.count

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
            onCurrentIndexChanged: if (currentItem && focusInside()) currentItem.takeFocus()
            function focusInside() {
                for (let p = Window.activeFocusItem; p; p = p.parent) {
                    if (p === grid)
                        return true
                }
                return false
            }

            delegate: GridItem {
                width: root.cellWidth
                height: root.cellHeight
                entry: model
                index: model.index
                nameHeight: 2 * nameMetrics.height
                onOpened: gridModel.open(index)
                onFocused: grid.currentIndex = index
            }

            footer: Item {
                width: grid.width - grid.leftMargin - grid.rightMargin
                height: gridModel.hasMore ? footerColumn.implicitHeight + 32 : 0
                visible: gridModel.hasMore
                Column {
                    id: footerColumn
                    anchors.centerIn: parent
                    spacing: 8
                    BusyIndicator {
                        objectName: "loadingMore"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: gridModel.isLoadingMore
                        running: visible
                        Accessible.name: L10n.tr("loading")
                    }
                    Label {
                        objectName: "loadMoreError"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: !gridModel.isLoadingMore && gridModel.hasLoadMoreError
                        text: L10n.tr("error_loading_more")
                        textFormat: Text.PlainText
                        color: Theme.textOnSurfaceVariant
                        Accessible.name: text
                    }
                    ActionButton {
                        objectName: "loadMoreButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: !gridModel.isLoadingMore
                        outlined: true
                        text: gridModel.hasLoadMoreError ? L10n.tr("retry") : L10n.tr("load_more")
                        onClicked: gridModel.loadMore()
                    }
                }
            }
        }
    }
}
