pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Velmo.Widgets
import Velmo.Settings

// Which libraries of the active source appear on the home screen: every library of the user with
// a switch, on while it is shown. A switch follows the stored hidden list, so it moves once its
// change is stored; a change that cannot be stored is told in a snack bar. While the libraries
// load a spinner shows, a failure shows why with a button to try again. The back button, Escape,
// Alt+Left and the mouse's Back button close the page. Tab and the arrow keys move between the
// rows; the page opens with the first row focused.
Page {
    id: screen
    objectName: "libraryManagementScreen"

    property var routePage
    readonly property alias model: libraryModel
    readonly property alias snackBars: snackBars

    title: L10n.tr("manage_libraries")
    Accessible.name: title

    focus: true
    background: Rectangle { color: Theme.background }

    LibraryManagementModel {
        id: libraryModel
        onToggleFailed: (name, message) => snackBars.show(
            L10n.tr("library_not_saved", [name !== "" ? name : L10n.tr("unnamed"), message]))
    }

    Keys.onPressed: (event) => backRequest.keyPressed(event)
    Keys.onBackPressed: (event) => { libraryModel.close(); event.accepted = true }

    // Over the whole page, the header included.
    BackRequestHandler {
        id: backRequest
        parent: screen
        z: 1
        closePage: function () { libraryModel.close() }
    }

    // The keyboard starts on the first switch once the libraries are there; until then on the
    // page itself, which Escape needs, wherever the focus was before.
    Component.onCompleted: screen.takeFocus()
    StackView.onActivated: screen.takeFocus()
    function takeFocus() {
        const first = libraryRows.count > 0 ? libraryRows.itemAt(0) : null
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
        else
            screen.forceActiveFocus()
    }
    Connections {
        target: libraryModel
        // Only while nothing inside the page has taken the focus yet.
        function onStatusChanged() {
            if (libraryModel.status === LibraryManagementModel.Ready && screen.Window.activeFocusItem === screen)
                // The linter of Qt 6.4 takes Qt.callLater for a property rather than a method.
                Qt.callLater(screen.takeFocus) // qmllint disable type
        }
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
            onClicked: libraryModel.close()
        }
        HeadingLabel {
            objectName: "libraryManagementTitle"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            text: L10n.tr("manage_libraries")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            color: Theme.textOnSurface
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.outlineVariant
            visible: scroller.visible && scroller.contentY > 0
        }
    }

    WaitingIndicator {
        objectName: "librariesLoading"
        anchors.centerIn: parent
        visible: libraryModel.status === LibraryManagementModel.Loading
        running: visible
        Accessible.name: L10n.tr("loading")
    }

    Column {
        objectName: "librariesError"
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 48)
        spacing: 20
        visible: libraryModel.status === LibraryManagementModel.Failed

        Label {
            objectName: "librariesErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.tr("error_loading", [libraryModel.error])
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontBody
            color: Theme.textOnSurface
        }
        ActionButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "refresh"
            text: L10n.tr("retry")
            busy: libraryModel.retrying
            busyLabel: L10n.tr("loading")
            onClicked: if (!busy) libraryModel.retry()
        }
    }

    Label {
        objectName: "noLibraries"
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 48)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: libraryModel.status === LibraryManagementModel.Empty
        text: L10n.tr("no_libraries_found")
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontBody
        color: Theme.textOnSurfaceVariant
    }

    Flickable {
        id: scroller
        objectName: "librariesScroller"
        anchors.fill: parent
        visible: libraryModel.status === LibraryManagementModel.Ready
        contentWidth: width
        contentHeight: column.height + 16
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: screen.title }

        Column {
            id: column
            objectName: "librariesColumn"
            width: Math.min(720, scroller.width - 32)
            x: (scroller.width - width) / 2
            topPadding: 8
            spacing: 0

            Keys.onUpPressed: (event) => screen._step(false, event)
            Keys.onDownPressed: (event) => screen._step(true, event)

            Repeater {
                id: libraryRows
                model: libraryModel.libraries

                SettingsSwitchRow {
                    required property int index
                    required property string libraryId
                    required property string name
                    required property bool hidden

                    objectName: "library_" + index
                    width: column.width
                    title: name !== "" ? name : L10n.tr("unnamed")
                    hint: hidden ? L10n.tr("hidden_in_home") : L10n.tr("visible_in_home")
                    value: !hidden
                    glyph: hidden ? "visibility_off" : "visibility"
                    glyphColor: hidden ? Theme.outline : Theme.primary
                    onToggleRequested: libraryModel.toggle(libraryId)
                }
            }
        }
    }

    // Moves the keyboard focus to the next (or previous) row of the list.
    function _step(forward, event) {
        const window = screen.Window.window
        const from = window ? window.activeFocusItem : null
        if (!from)
            return
        const next = from.nextItemInFocusChain(forward)
        if (next && _inColumn(next)) {
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = true
        }
    }

    function _inColumn(item) {
        for (let p = item; p; p = p.parent) {
            if (p === column)
                return true
        }
        return false
    }

    // Keeps the row that gets the keyboard focus in sight.
    FocusInView {
        flickable: scroller
        content: column
        margin: 8
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
    }
}
