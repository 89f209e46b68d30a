import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Window
import Velmo.Widgets
import Velmo.Player

// The player page of "/player/:itemId". While the item loads: black with a white busy indicator;
// when it cannot be loaded: "Error: …"; then the video with, bottom to top, the skip button, the
// subtitle live region, the controls and the failure layer. The window is full screen while the
// page is open, and the pointer hides with the controls.
FocusScope {
    id: screen
    objectName: "videoPlayerScreen"
    // Takes the keyboard when the page opens.
    focus: true
    Component.onCompleted: forceActiveFocus()
    StackView.onActivated: forceActiveFocus()

    // Given by the router host.
    property var routePage: null
    readonly property alias model: player

    VideoPlayerScreenModel {
        id: player
        routePage: screen.routePage
    }

    // Full screen while open; back to how the window was (normal or maximised) after.
    readonly property var hostWindow: Window.window
    property var _window: null
    property int _previousVisibility: Window.Windowed
    onHostWindowChanged: {
        if (!hostWindow || _window)
            return
        _window = hostWindow
        _previousVisibility = hostWindow.visibility
        if (_previousVisibility !== Window.FullScreen)
            hostWindow.showFullScreen()
    }
    Component.onDestruction: {
        if (!_window || _previousVisibility === Window.FullScreen)
            return
        if (_previousVisibility === Window.Maximized)
            _window.showMaximized()
        else
            _window.showNormal()
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // Loading and load failure: no controls; Escape, Alt+Left and the Back button close the page.
    Item {
        id: pending
        anchors.fill: parent
        visible: player.status !== VideoPlayerScreenModel.Ready
        focus: visible

        Keys.onPressed: (event) => {
            const back = event.key === Qt.Key_Escape
                || (event.key === Qt.Key_Left && event.modifiers === Qt.AltModifier)
            if (back) {
                player.closePage()
                event.accepted = true
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.BackButton
            onClicked: player.closePage()
        }

        WaitingIndicator {
            objectName: "loadingIndicator"
            anchors.centerIn: parent
            visible: player.status === VideoPlayerScreenModel.Loading
            running: visible
            Material.accent: "white"
        }
        Label {
            objectName: "loadError"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 48)
            visible: player.status === VideoPlayerScreenModel.Failed
            text: player.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.pixelSize: Theme.fontBodyLarge
        }
    }

    Item {
        id: page
        objectName: "playerPage"
        anchors.fill: parent
        visible: player.status === VideoPlayerScreenModel.Ready
        focus: visible
        // Focused while the controls are hidden: a screen reader names what plays.
        Accessible.role: Accessible.Pane
        Accessible.name: player.itemName

        // Every key-down shows the controls, then its binding runs; Alt+Left is the system back.
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Left && event.modifiers === Qt.AltModifier) {
                player.leaveByBack()
                event.accepted = true
                return
            }
            event.accepted = player.keyPressed(event.key, event.modifiers)
        }

        // Only a pointer that moves shows the controls: a still one is handed hover events too,
        // whenever the picture under it changes.
        HoverHandler {
            property point lastPosition: Qt.point(-1, -1)
            cursorShape: player.controlsVisible ? Qt.ArrowCursor : Qt.BlankCursor
            onPointChanged: {
                const at = point.scenePosition
                if (at.x === lastPosition.x && at.y === lastPosition.y)
                    return
                lastPosition = at
                player.showControls()
            }
        }

        VideoView {
            objectName: "videoView"
            anchors.centerIn: parent
            width: parent.width
            height: parent.height
            engine: player.engine
            visible: player.engine !== null
        }

        // Taps anywhere the layers above leave free.
        MouseArea {
            objectName: "tapArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.BackButton
            onClicked: (mouse) => {
                if (mouse.button === Qt.BackButton)
                    player.leaveByBack()
                else
                    player.toggleControls()
            }
        }

        SkipIntroOverlay {
            objectName: "skipIntroOverlay"
            anchors.fill: parent
        }

        // Read out by screen readers as each subtitle appears.
        Item {
            objectName: "subtitleLiveRegion"
            width: 0
            height: 0
            Accessible.role: Accessible.Notification
            Accessible.name: player.subtitleLiveText
            Accessible.description: player.subtitleLiveText
        }

        PlayerControls {
            id: controlsLayer
            objectName: "controlsLayer"
            anchors.fill: parent
            visible: player.controlsVisible
            model: player
        }

        PlayerFailureLayer {
            objectName: "failureLayer"
            anchors.fill: parent
            visible: player.failureShown
            message: player.failureMessage
            onLeave: player.leaveFromFailure()
        }
    }

    // A control that had the keyboard focus goes with the controls: the page takes it back, so
    // its keys keep working.
    function holdsFocus(ancestor) {
        for (let item = Window.activeFocusItem; item; item = item.parent) {
            if (item === ancestor)
                return true
        }
        return false
    }
    Connections {
        target: player
        function onControlsVisibleChanged() {
            if (!player.controlsVisible && screen.holdsFocus(controlsLayer))
                page.forceActiveFocus()
        }
    }
    // Tab from control to control is handled by the controls themselves, past the page's keys:
    // moving the focus among them keeps them up like any other key.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: {
        if (player.controlsVisible && holdsFocus(controlsLayer))
            player.showControls()
    }

    PlayerSettingsSheet {
        id: settingsSheet
        parent: Overlay.overlay
        screenModel: player
        // Closed, it gives the focus back where the sheet was opened from.
        property bool openedByKeyboard: false
        onAboutToShow: openedByKeyboard = controlsLayer.settingsButton.activeFocus
        onClosed: {
            if (openedByKeyboard && player.status === VideoPlayerScreenModel.Ready) {
                player.showControls()
                controlsLayer.settingsButton.forceActiveFocus(Qt.TabFocusReason)
            } else if (page.visible) {
                page.forceActiveFocus()
            }
        }
    }

    QualityPromptDialog {
        id: qualityPrompt
        parent: Overlay.overlay
        screenModel: player
    }

    NetworkOfferDialog {
        id: networkOffer
        parent: Overlay.overlay
        screenModel: player
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
    }

    Connections {
        target: player
        function onSettingsRequested() { settingsSheet.open() }
        function onSettingsDone() { settingsSheet.close() }
        function onQualityPromptRequested() { qualityPrompt.open() }
        function onQualityPromptDone() { qualityPrompt.close() }
        function onNetworkOfferRequested(title, text) {
            networkOffer.title = title
            networkOffer.text = text
            networkOffer.open()
        }
        function onNetworkOfferDone() { networkOffer.close() }
        function onStatusShown(text) {
            snackBars.show(text, { floating: true, durationMs: 2000, color: Theme.surfaceContainerHighest,
                                   textColor: Theme.textOnSurface })
        }
    }
}
