import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Velmo.Widgets
import Velmo.Downloads
import Velmo.Navigation

// Every download of every source: the disk the finished ones take, then one tile per download,
// newest first, with its live phase and speed. A tile plays, pauses, resumes, retries and
// deletes (after a question). The queue resumes once the page's first picture is up, on the
// refresh button and on a pull at the top of the list. The back button, Escape, Alt+Left and the
// mouse's Back button close the page. Tab moves between the title bar and the list; in the list
// Up and Down move between the tiles, Right and Left between a tile and its buttons.
Page {
    id: screen
    objectName: "downloadsScreen"

    property var routePage
    readonly property alias model: downloads
    readonly property alias snackBars: snackBars
    readonly property alias list: list

    title: L10n.tr("mis_descargas")
    Accessible.name: title

    focus: true
    background: Rectangle { color: Theme.background }

    DownloadsScreenModel {
        id: downloads
        onActionFailed: (message) => snackBars.show(message)
        onPlayerClosed: (downloadId) => screen.focusTile(downloadId)
        onDeleteRequested: (downloadId) => screen.confirmDelete(downloadId)
        // The first tiles are there: the focus goes to the first one unless the user has moved
        // it somewhere inside the page already.
        onContentChanged: {
            if (screen.Window.activeFocusItem === screen)
                screen.focusFirstTileWhenMade = true
        }
    }

    // Not run when the page closed before its first picture.
    AfterFirstFrame {
        onDrawn: downloads.resume()
    }

    Keys.onPressed: (event) => backRequest.keyPressed(event)

    // Over the whole page, the header included.
    BackRequestHandler {
        id: backRequest
        parent: screen
        z: 1
        closePage: function () { Navigation.pop() }
    }

    // The keyboard starts on the first tile once the list is there; until then on the page
    // itself, which Escape needs.
    Component.onCompleted: screen.takeFocus()
    StackView.onActivated: screen.takeFocus()
    function takeFocus() {
        if (list.count > 0)
            screen.focusRow(Math.max(0, list.currentIndex))
        else
            screen.forceActiveFocus()
    }
    // Set while the tile to focus has not been made yet (the list makes its tiles later).
    property bool focusFirstTileWhenMade: false
    function focusRow(row) {
        list.currentIndex = row
        list.positionViewAtIndex(row, ListView.Contain)
        if (list.currentItem)
            list.currentItem.forceActiveFocus(Qt.TabFocusReason)
    }
    function focusTile(downloadId) {
        const row = downloads.records.rowOf(downloadId)
        if (row >= 0)
            screen.focusRow(row)
    }

    function confirmDelete(downloadId) {
        deleteDialog.downloadId = downloadId
        deleteDialog.downloadTitle = downloads.records.titleOf(downloadId)
        deleteDialog.open()
    }

    header: Item {
        implicitHeight: 64

        IconActionButton {
            id: backButton
            objectName: "backButton"
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            glyph: "arrow_back"
            tip: L10n.tr("back")
            onClicked: Navigation.pop()
        }
        HeadingLabel {
            objectName: "downloadsTitle"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: refreshButton.left
            anchors.rightMargin: 8
            text: screen.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            color: Theme.textOnSurface
        }
        IconActionButton {
            id: refreshButton
            objectName: "refreshButton"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 8
            glyph: "refresh"
            tip: L10n.tr("refresh_downloads")
            onClicked: downloads.resume()
        }
    }

    WaitingIndicator {
        objectName: "downloadsLoading"
        anchors.centerIn: parent
        visible: downloads.status === DownloadsScreenModel.Loading
        running: visible
        Accessible.name: L10n.tr("loading")
    }

    Label {
        objectName: "downloadsError"
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 48)
        visible: downloads.status === DownloadsScreenModel.Failed
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: downloads.errorText
        textFormat: Text.PlainText
        color: Theme.destructiveAccent
        font.pixelSize: Theme.fontBody
    }

    Column {
        objectName: "downloadsEmpty"
        anchors.centerIn: parent
        width: Math.min(480, parent.width - 48)
        spacing: 12
        visible: downloads.status === DownloadsScreenModel.Ready && list.count === 0
        Accessible.role: Accessible.StaticText
        Accessible.name: L10n.tr("no_downloads_yet") + ". " + L10n.tr("downloads_hint")

        VelmoIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "download_for_offline"
            size: 72
            color: Theme.outline
        }
        Label {
            objectName: "noDownloadsYet"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.tr("no_downloads_yet")
            textFormat: Text.PlainText
            color: Theme.textOnSurface
            font.pixelSize: Theme.fontTitleSmall
            Accessible.ignored: true
        }
        Label {
            objectName: "downloadsHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.tr("downloads_hint")
            textFormat: Text.PlainText
            color: Theme.textOnSurfaceVariant
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
    }

    SectionFocusScope {
        id: section
        anchors.fill: parent
        visible: downloads.status === DownloadsScreenModel.Ready && list.count > 0
        focus: visible
        label: L10n.tr("mis_descargas")
        hint: L10n.tr("downloads_list_hint")
        itemCount: list.count

        ListView {
            id: list
            objectName: "downloadsList"
            // Pulled this far down past the top, a release refreshes.
            readonly property real pullDistance: 72
            readonly property real pulled: Math.max(0, list.originY - list.contentY)

            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            clip: true
            focus: true
            spacing: 8
            keyNavigationEnabled: true
            // Draggable however few tiles there are, so a pull works with one.
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.DragOverBounds
            model: downloads.records
            onDragEnded: if (list.pulled >= list.pullDistance) downloads.pullToRefresh()
            // The last tile went with the focus: the page takes it, so Escape still closes it.
            onCountChanged: {
                if (list.count === 0 && !backButton.activeFocus && !refreshButton.activeFocus)
                    screen.forceActiveFocus()
            }
            onCurrentItemChanged: {
                if (screen.focusFirstTileWhenMade && list.currentItem) {
                    screen.focusFirstTileWhenMade = false
                    list.currentItem.forceActiveFocus(Qt.TabFocusReason)
                }
            }

            // Delegates reach the page through their list only (ListView.view).
            header: Item {
                width: ListView.view.width
                height: storageCard.height + 16

                StorageCard {
                    id: storageCard
                    objectName: "storageCard"
                    y: 8
                    width: parent.width
                    usedText: parent.ListView.view.model.storageUsedText
                    countText: parent.ListView.view.model.itemCountText
                }
            }
            footer: Item {
                width: ListView.view.width
                height: 32
            }

            delegate: DownloadTile {
                required property var model
                required property int index
                entry: model
                position: index
                objectName: "downloadTile_" + index
                width: ListView.view.width
                focus: ListView.isCurrentItem
                onActiveFocusChanged: if (activeFocus) ListView.view.currentIndex = index
                onPlayRequested: ListView.view.model.request(DownloadListModel.Play, downloadId)
                onPauseRequested: ListView.view.model.request(DownloadListModel.Pause, downloadId)
                onResumeRequested: ListView.view.model.request(DownloadListModel.Resume, downloadId)
                onDeleteRequested: ListView.view.model.request(DownloadListModel.Delete, downloadId)
            }
        }

        WaitingIndicator {
            objectName: "pullRefreshIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            z: 1
            visible: downloads.pullRefreshing || list.pulled > 8
            running: visible
            opacity: downloads.pullRefreshing ? 1 : Math.min(1, list.pulled / list.pullDistance)
            Accessible.name: L10n.tr("refresh_downloads")
        }
    }

    // Asks before a download goes; Escape and a press outside count as no.
    AppDialog {
        id: deleteDialog
        objectName: "deleteDownloadDialog"
        parent: Overlay.overlay

        property string downloadId
        property string downloadTitle

        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        title: L10n.tr("delete_download")

        contentItem: Label {
            objectName: "deleteDownloadMessage"
            text: L10n.tr("confirm_delete_download", [deleteDialog.downloadTitle])
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textOnSurfaceVariant
            font.pixelSize: Theme.fontBody
        }

        actions: [
            ActionButton {
                id: cancelDeleteButton
                objectName: "cancelDeleteButton"
                text: L10n.tr("cancel")
                outlined: true
                KeyNavigation.right: confirmDeleteButton
                onClicked: deleteDialog.close()
            },
            ActionButton {
                id: confirmDeleteButton
                objectName: "confirmDeleteButton"
                text: L10n.tr("delete_download")
                fillColor: Theme.failureStrong
                labelColor: Theme.textOnFailure
                KeyNavigation.left: cancelDeleteButton
                onClicked: {
                    deleteDialog.close()
                    downloads.deleteDownload(deleteDialog.downloadId)
                }
            }
        ]

        // The safe answer has the focus.
        onOpened: cancelDeleteButton.forceActiveFocus(Qt.TabFocusReason)
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
    }
}
