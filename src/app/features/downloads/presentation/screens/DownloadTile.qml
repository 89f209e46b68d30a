import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Velmo.Widgets
import Velmo.Downloads

// One download of the downloads page: poster, series name and title, the lines that say where
// it stands, the subtitle and preset, and while a transfer runs its progress bar with the phase
// and bytes; then its buttons. A press plays a completed download. For assistive tools the tile
// is one button named by its label and state, with the named actions of its buttons (play,
// pause, resume or retry, delete). By keyboard, Right and Left move between the tile and its
// buttons; Up and Down are left to the list.
AbstractButton {
    id: tile

    // The delegate's `model` of a DownloadListModel row.
    required property var entry
    // The tile's place in its keyboard section, from 0.
    property int position: -1

    readonly property string downloadId: entry.downloadId
    readonly property string status: entry.status
    readonly property string label: entry.label
    readonly property bool completed: status === "completed"
    readonly property bool canPause: status === "downloading" || status === "pending" || status === "waitingForNetwork"
    readonly property string positionText: tile.SectionFocusInfo.positionText
    readonly property string accessibleLabel: tile.label + (tile.entry.stateText !== "" ? ". " + tile.entry.stateText : "")
        + (tile.positionText !== "" ? ". " + tile.positionText : "") + "."

    signal playRequested()
    signal pauseRequested()
    signal resumeRequested()
    signal deleteRequested()

    // The actions on offer now, in the order of the buttons: [key, enabled, signal].
    readonly property var actions: {
        const list = []
        if (tile.completed)
            list.push(["download_play_action", true, tile.playRequested])
        if (tile.status === "paused")
            list.push(["download_resume_action", tile.entry.hasMediaItem, tile.resumeRequested])
        if (tile.status === "failed")
            list.push(["download_retry_action", tile.entry.hasMediaItem, tile.resumeRequested])
        if (tile.canPause)
            list.push(["download_pause_action", true, tile.pauseRequested])
        list.push(["download_delete_action", true, tile.deleteRequested])
        return list
    }
    readonly property var enabledActions: tile.actions.filter(a => a[1])

    SectionFocusInfo.index: tile.position

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 12

    Accessible.role: Accessible.Button
    Accessible.name: tile.accessibleLabel
    Accessible.description: tile.entry.progressText
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onPressAction: tile.clicked()
    CardAccessibility.actionNames: tile.enabledActions.map(a => L10n.tr(a[0], [tile.label]))
    CardAccessibility.onActionRequested: (index) => tile.enabledActions[index][2]()

    onClicked: if (tile.completed) tile.playRequested()
    Keys.onReturnPressed: (event) => { tile.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { tile.clicked(); event.accepted = true }
    Keys.onRightPressed: (event) => { event.accepted = tile.focusButton(0) }

    // The buttons that can take the keyboard focus now, left to right.
    function focusableButtons() {
        const buttons = []
        for (let i = 0; i < buttonRow.children.length; ++i) {
            const b = buttonRow.children[i]
            if (b.visible && b.enabled)
                buttons.push(b)
        }
        return buttons
    }
    // Gives the keyboard focus to the n-th of them; false when there is none.
    function focusButton(n) {
        const buttons = tile.focusableButtons()
        if (n < 0 || n >= buttons.length)
            return false
        buttons[n].forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    // From the focused button `by` buttons on; before the first one, the tile itself.
    function stepFrom(button, by) {
        const at = tile.focusableButtons().indexOf(button) + by
        if (at < 0) {
            tile.forceActiveFocus(Qt.BacktabFocusReason)
            return true
        }
        return tile.focusButton(at)
    }

    // A button that goes while it has the focus (retry makes way for pause once the download
    // runs again) would keep it hidden: the tile takes it.
    readonly property Item focusedButton: {
        const focused = tile.Window.activeFocusItem
        return focused && focused.parent === buttonRow ? focused : null
    }
    Connections {
        target: tile.focusedButton
        function onVisibleChanged() { tile.takeFocusFromGoneButton() }
    }
    function takeFocusFromGoneButton() {
        const button = tile.focusedButton
        if (button && button.activeFocus && !(button.visible && button.enabled))
            tile.forceActiveFocus(Qt.TabFocusReason)
    }

    background: Rectangle {
        radius: 12
        color: tile.down ? Theme.surfaceContainerHighest : tile.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainer
        border.width: tile.activeFocus ? 2 : 1
        border.color: tile.activeFocus ? Theme.fieldOutlineFocused : Theme.outlineVariant
    }

    implicitWidth: content.implicitWidth + tile.leftPadding + tile.rightPadding
    implicitHeight: content.implicitHeight + tile.topPadding + tile.bottomPadding

    RowLayout {
        id: content
        x: tile.leftPadding
        y: tile.topPadding
        width: tile.availableWidth
        height: tile.availableHeight
        spacing: 12

        Rectangle {
            objectName: "tilePoster"
            Layout.preferredWidth: 90
            Layout.preferredHeight: 60
            Layout.alignment: Qt.AlignTop
            radius: 8
            color: Theme.surfaceContainerHighest
            clip: true

            Image {
                objectName: "tilePosterImage"
                anchors.fill: parent
                visible: tile.entry.posterUrl !== "" && status === Image.Ready
                source: tile.entry.posterUrl
                sourceSize.width: 180
                sourceSize.height: 120
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            VelmoIcon {
                objectName: "tilePosterPlaceholder"
                anchors.centerIn: parent
                visible: tile.entry.posterUrl === ""
                glyph: "movie"
                size: 28
                color: Theme.outline
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            Label {
                objectName: "tileSeriesName"
                Layout.fillWidth: true
                visible: tile.entry.seriesName !== ""
                text: tile.entry.seriesName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.primary
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Medium
                Accessible.ignored: true
            }
            Label {
                objectName: "tileTitle"
                Layout.fillWidth: true
                text: tile.entry.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textOnSurface
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.Medium
                Accessible.ignored: true
            }
            Repeater {
                objectName: "tileStatusLines"
                model: tile.entry.statusLines
                Label {
                    required property var modelData
                    Layout.fillWidth: true
                    text: modelData.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: modelData.tone === "accent" ? Theme.primary
                         : modelData.tone === "warning" ? Theme.serviceFtp : Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.fontCaption
                    Accessible.ignored: true
                }
            }
            Label {
                objectName: "tileInfo"
                Layout.fillWidth: true
                text: tile.entry.infoText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.fontCaption
                Accessible.ignored: true
            }
            TransferBar {
                objectName: "tileProgressBar"
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: tile.entry.showsTransfer
                indeterminate: tile.entry.totalBytes < 1
                value: tile.entry.progress
            }
            DownloadActivityLabel {
                objectName: "tileActivity"
                Layout.fillWidth: true
                visible: tile.entry.showsTransfer
                activity: tile.entry.activity
                bytesPerSecond: tile.entry.bytesPerSecond
                downloadedBytes: tile.entry.downloadedBytes
                totalBytes: tile.entry.totalBytes
                showBytes: true
            }
        }

        Row {
            id: buttonRow
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            // Left and Right walk the buttons and lead back to the tile; past the last one the
            // focus stays.
            Keys.onRightPressed: (event) => { tile.stepFrom(tile.Window.activeFocusItem, 1); event.accepted = true }
            Keys.onLeftPressed: (event) => { tile.stepFrom(tile.Window.activeFocusItem, -1); event.accepted = true }

            IconActionButton {
                objectName: "playButton"
                visible: tile.completed
                glyph: "play_circle"
                iconSize: 32
                iconColor: Theme.primary
                tip: L10n.tr("download_play_action", [tile.label])
                onClicked: tile.playRequested()
            }
            IconActionButton {
                objectName: "resumeButton"
                visible: tile.status === "paused"
                enabled: tile.entry.hasMediaItem
                glyph: "play_arrow"
                tip: L10n.tr("download_resume_action", [tile.label])
                onClicked: tile.resumeRequested()
            }
            IconActionButton {
                objectName: "retryButton"
                visible: tile.status === "failed"
                enabled: tile.entry.hasMediaItem
                glyph: "refresh"
                tip: L10n.tr("download_retry_action", [tile.label])
                onClicked: tile.resumeRequested()
            }
            IconActionButton {
                objectName: "pauseButton"
                visible: tile.canPause
                glyph: "pause"
                tip: L10n.tr("download_pause_action", [tile.label])
                onClicked: tile.pauseRequested()
            }
            IconActionButton {
                objectName: "deleteButton"
                glyph: "delete_outline"
                tip: L10n.tr("download_delete_action", [tile.label])
                onClicked: tile.deleteRequested()
            }
        }
    }
}
