import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library

// The screen of "/home": the narrow or the wide navigation shell around the app's top-level
// screens, and above it, while the screens read the offline catalogue, the offline banner. When
// the other shell takes over (another layout, a width across the limit), it opens on the same
// destination, and the control of the same name that had the keyboard focus has it again.
Page {
    id: root
    objectName: "mainShell"

    property var routePage

    title: L10n.tr("app_title")
    Accessible.name: title

    // The keyboard starts in the shell (where Tab goes on from), not on the bare window.
    focus: true
    Component.onCompleted: root.forceActiveFocus()
    StackView.onActivated: root.forceActiveFocus()

    readonly property alias model: shellModel
    readonly property alias snackBars: snackBars

    background: Rectangle { color: Theme.background }

    MainShellModel {
        id: shellModel
        availableWidth: root.width
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: banner
            objectName: "offlineBanner"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            visible: shellModel.offline
            color: Theme.secondaryContainer

            Accessible.role: Accessible.AlertMessage
            Accessible.name: shellModel.bannerText

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 4
                spacing: 12
                VelmoIcon {
                    glyph: "cloud_off"
                    size: 20
                    color: Theme.textOnSecondaryContainer
                }
                Label {
                    objectName: "offlineBannerText"
                    Layout.fillWidth: true
                    text: shellModel.bannerText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textOnSecondaryContainer
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.ignored: true
                }
                IconActionButton {
                    objectName: "retryConnectionButton"
                    glyph: "refresh"
                    tip: L10n.tr("retry_connection")
                    iconColor: Theme.textOnSecondaryContainer
                    onClicked: shellModel.retryConnection()
                    // Connected, the banner goes with the retry; the page's first control takes
                    // the focus rather than leave it hidden.
                    onVisibleChanged: if (!visible && activeFocus) root.focusFirstControl()
                }
            }
        }

        Loader {
            id: shellLoader
            objectName: "navigationShell"
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
            sourceComponent: shellModel.tablet ? tabletShell : mobileShell
            onLoaded: {
                // Either shell is loaded; both have show() and shownKind, which a loaded QObject lacks to the linter.
                item.show(root.carriedKind) // qmllint disable type
                if (root.carriedFocus !== "")
                    Qt.callLater(root.restoreFocus, item, root.carriedFocus)
                root.carriedFocus = ""
            }
        }
    }

    // Carried from one shell into the next: what it showed and the name of the control inside it
    // that last had the focus (controls in dialogs and menus over it do not count).
    property string carriedKind: "home"
    property string carriedFocus: ""
    property string lastFocus: ""
    Connections {
        target: shellModel
        function onShellAboutToChange() {
            root.carriedKind = shellLoader.item ? shellLoader.item.shownKind : "home" // qmllint disable type
            root.carriedFocus = root.lastFocus
        }
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const focused = root.Window.activeFocusItem
            if (focused && focused.objectName !== "" && root.holds(shellLoader.item, focused))
                root.lastFocus = focused.objectName
        }
    }
    // The first control Tab reaches in the page (the chain also passes the scopes around them).
    function focusFirstControl() {
        let next = root
        for (let steps = 0; steps < 1000; ++steps) {
            next = next.nextItemInFocusChain(true)
            if (!next || next === root || !root.holds(root, next))
                return
            if (next.activeFocusOnTab) {
                next.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }
    function holds(ancestor, item) {
        for (let p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }
    function findNamed(item, name) {
        if (!item || !item.visible)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = root.findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    function restoreFocus(shell, name) {
        if (shell !== shellLoader.item)
            return
        const target = root.findNamed(shell, name)
        if (target && target.activeFocusOnTab)
            target.forceActiveFocus(Qt.TabFocusReason)
    }

    Component {
        id: mobileShell
        MobileNavigationShell {
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            libraries: shellModel.libraries // qmllint disable unqualified
            settingsScreen: shellModel.settingsScreen // qmllint disable unqualified
        }
    }
    Component {
        id: tabletShell
        TabletNavigationShell {
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            libraries: shellModel.libraries // qmllint disable unqualified
            settingsScreen: shellModel.settingsScreen // qmllint disable unqualified
        }
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
        showsCardNotices: true
    }
}
