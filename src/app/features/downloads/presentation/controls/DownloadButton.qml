import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Navigation
import Velmo.Downloads

// The download button of a movie's or an episode's page, following the item's download as it
// moves: download, queued or waiting, downloading with its progress ring and phase, downloaded,
// or retry after a failure or a pause. Download and retry ask for a preset first.
Item {
    id: control

    // The page's item (a MediaItemRef).
    property var item
    readonly property alias model: buttonModel
    readonly property alias prompt: qualityPrompt
    // The page's snack bar; this control has nothing to tell.
    signal snack(string text, bool failure)

    // The colour of the state: accent while downloading, green once downloaded, orange to retry.
    readonly property color stateColor: {
        switch (buttonModel.phase) {
        case DownloadButtonModel.Downloading: return Theme.downloadAccent
        case DownloadButtonModel.Completed: return Theme.downloadDone
        case DownloadButtonModel.Retry: return Theme.downloadRetry
        }
        return Theme.primary
    }
    readonly property string glyph: {
        switch (buttonModel.phase) {
        case DownloadButtonModel.Queued:
        case DownloadButtonModel.Waiting: return "schedule"
        case DownloadButtonModel.Completed: return "check_circle"
        case DownloadButtonModel.Retry: return "error_outline"
        }
        return "download_for_offline"
    }
    readonly property bool downloading: buttonModel.phase === DownloadButtonModel.Downloading
    // While downloading, the phase of the transfer (as the activity label shows it).
    readonly property string labelText: downloading ? DownloadTexts.activityLine(buttonModel.activity, buttonModel.bytesPerSecond)
                                                    : L10n.tr(buttonModel.labelKey)

    implicitWidth: 320
    implicitHeight: 48

    DownloadButtonModel {
        id: buttonModel
        item: control.item
        onQualityPromptRequested: qualityPrompt.open()
        onDownloadsPageRequested: Navigation.push(Navigation.downloads)
    }

    ActionButton {
        id: button
        objectName: "downloadButton"
        anchors.fill: parent
        topInset: 0
        bottomInset: 0
        outlined: true
        labelColor: control.stateColor
        // While downloading, the phase and the share received.
        Accessible.name: control.downloading && buttonModel.progressKnown
                         ? control.labelText + ", " + Math.floor(buttonModel.progress * 100) + "%" : control.labelText
        glyph: control.glyph
        text: control.labelText
        onClicked: buttonModel.press()

        background: Rectangle {
            implicitHeight: 48
            radius: height / 2
            color: Theme.transparent
            border.width: 1
            border.color: control.stateColor === Theme.primary ? Theme.outline : control.stateColor

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: control.stateColor
                opacity: button.down ? 0.16 : button.hovered ? 0.08 : 0
            }
            FocusRing {
                control: button
                cornerRadius: parent.radius
            }
        }

        contentItem: Item {
            implicitWidth: children[0].implicitWidth
            implicitHeight: Math.max(children[0].implicitHeight, 24)

            RowLayout {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width)
                spacing: 8

                VelmoIcon {
                    visible: !control.downloading
                    glyph: control.glyph
                    size: 20
                    color: control.stateColor
                }
                ProgressRing {
                    objectName: "downloadProgress"
                    visible: control.downloading
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    determinate: buttonModel.progressKnown
                    progress: buttonModel.progress
                    color: control.stateColor
                }
                Label {
                    objectName: "downloadLabel"
                    visible: !control.downloading
                    Layout.fillWidth: true
                    text: control.labelText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.Medium
                    color: control.stateColor
                    Accessible.ignored: true
                }
                DownloadActivityLabel {
                    objectName: "downloadActivity"
                    visible: control.downloading
                    Layout.fillWidth: true
                    activity: buttonModel.activity
                    bytesPerSecond: buttonModel.bytesPerSecond
                    showBytes: false
                    color: control.stateColor
                    pixelSize: Theme.fontBody
                }
            }
        }
    }

    DownloadQualityPrompt {
        id: qualityPrompt
        parent: Overlay.overlay
        choices: buttonModel.qualities
        onChosen: (row) => buttonModel.choose(row)
    }
}
