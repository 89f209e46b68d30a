import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmo.Widgets

// The controls over the video: back and settings at the top, the volume column at the right, the
// transport row in the centre, the times at the bottom and the buffering indicator. Tab goes
// through them in reading order: back, the transport row, the volume, the settings.
Rectangle {
    id: controls

    // The screen's VideoPlayerScreenModel.
    property var model
    readonly property alias settingsButton: settingsButton
    readonly property string sharedIcons: "qrc:/qt/qml/Velmo/Widgets/icons/"

    color: Qt.rgba(0, 0, 0, 100 / 255)

    PlayerIconButton {
        objectName: "backButton"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.topMargin: 16
        iconSource: controls.sharedIcons + "arrow_back.svg"
        tip: L10n.tr("player_back_tooltip")
        onClicked: controls.model.leaveByBack()
    }

    RowLayout {
        objectName: "transportRow"
        anchors.centerIn: parent
        spacing: 0

        PlayerIconButton {
            objectName: "previousButton"
            visible: controls.model.isEpisode
            iconSize: 40
            iconSource: "icons/skip_previous.svg"
            tip: L10n.tr("previous_episode")
            onClicked: controls.model.skipPrevious()
        }
        Item { visible: controls.model.isEpisode; implicitWidth: 16 }
        PlayerIconButton {
            objectName: "rewindButton"
            iconSize: 48
            iconSource: "icons/replay_10.svg"
            tip: L10n.tr("rewind_10s")
            onClicked: controls.model.stepBackward()
        }
        Item { implicitWidth: 32 }
        PlayerIconButton {
            objectName: "playPauseButton"
            iconSize: 80
            iconSource: controls.model.isPlaying ? "icons/pause.svg" : controls.sharedIcons + "play_arrow.svg"
            tip: controls.model.isPlaying ? L10n.tr("pause") : L10n.tr("play")
            onClicked: controls.model.togglePlay()
        }
        Item { implicitWidth: 32 }
        PlayerIconButton {
            objectName: "forwardButton"
            iconSize: 48
            iconSource: "icons/forward_30.svg"
            tip: L10n.tr("forward_30s")
            onClicked: controls.model.stepForward()
        }
        Item { visible: controls.model.isEpisode; implicitWidth: 16 }
        PlayerIconButton {
            objectName: "nextButton"
            visible: controls.model.isEpisode
            iconSize: 40
            iconSource: "icons/skip_next.svg"
            tip: L10n.tr("next_episode")
            onClicked: controls.model.skipNext()
        }
    }

    ColumnLayout {
        objectName: "volumeColumn"
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.top: parent.top
        anchors.topMargin: 100
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 100
        spacing: 4

        PlayerIconButton {
            Layout.alignment: Qt.AlignHCenter
            iconSize: 24
            iconSource: "icons/volume_up.svg"
            enabled: false
            Accessible.ignored: true
        }
        Slider {
            id: volumeSlider
            objectName: "volumeSlider"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: true
            orientation: Qt.Vertical
            from: 0
            to: 100
            // Tab reaches it; the arrows move it by the page's volume step.
            focusPolicy: Qt.TabFocus
            stepSize: 5
            value: Math.max(0, Math.min(100, controls.model.volume))
            Material.accent: "white"
            Accessible.name: L10n.tr("volume")
            onMoved: {
                controls.model.setVolume(value)
                controls.model.showControls()
            }

            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                radius: 6
                color: "transparent"
                border.width: 2
                border.color: "white"
                visible: volumeSlider.visualFocus
            }
        }
        PlayerIconButton {
            Layout.alignment: Qt.AlignHCenter
            iconSize: 24
            iconSource: "icons/volume_down.svg"
            enabled: false
            Accessible.ignored: true
        }
    }

    PlayerIconButton {
        id: settingsButton
        objectName: "settingsButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 16
        anchors.topMargin: 16
        iconSource: controls.sharedIcons + "settings.svg"
        tip: L10n.tr("player_settings_tooltip", [controls.model.qualityLabel])
        onClicked: controls.model.openSettings()
    }

    SeekBarSection {
        objectName: "seekBar"
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.right: parent.right
        anchors.rightMargin: 80
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        // Hidden, the times do not follow the position: each change would make the window sync
        // with its render thread, which may be presenting a video frame.
        positionText: controls.visible ? controls.model.positionText : ""
        durationText: controls.visible ? controls.model.durationText : ""
    }

    WaitingIndicator {
        objectName: "bufferingIndicator"
        anchors.centerIn: parent
        visible: controls.model.isBuffering
        running: visible
        Material.accent: "white"
    }
}
