import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Navigation

// Shows the router's pages in a StackView: go() replaces the stack, push() and pop() follow it.
// Each screen gets its page as the property `routePage`. The window this host lives in becomes
// the router's navigator key's (RootNavigator), so dialogs anywhere can open over all of it.
StackView {
    id: stack
    property var router: null

    // A screen that cannot be built (its extra is of the wrong kind, its QML does not load or
    // cannot be created) shows instead a page that says "This page could not be opened" with the
    // reason below it in small print, and a button back (or home when there is nothing below).
    function show(page, replaceAll) {
        if (!page)
            return
        let reason = page.buildError
        let screen = null
        if (reason === "") {
            screen = Qt.createComponent(page.screen)
            if (screen.status === Component.Error)
                reason = screen.errorString()
        }
        let item = null
        if (reason === "")
            item = place(screen, { routePage: page }, replaceAll)
        if (!item)
            place(failedScreen, { routePage: page, reason: reason !== "" ? reason : page.screen.toString() }, replaceAll)
    }

    function place(component, properties, replaceAll) {
        return replaceAll ? stack.replace(null, component, properties) : stack.push(component, properties)
    }

    function attachNavigator() {
        if (stack.router && stack.router.navigatorKey && stack.Window.window)
            stack.router.navigatorKey.attach(stack.Window.window, stack.Overlay.overlay)
    }

    readonly property var hostWindow: Window.window
    onHostWindowChanged: attachNavigator()

    // The router is built before the window: show where it already is.
    onRouterChanged: {
        if (!router)
            return
        attachNavigator()
        show(router.currentPage, true)
    }

    Component.onDestruction: {
        if (stack.router && stack.router.navigatorKey)
            stack.router.navigatorKey.detach(stack.hostWindow)
    }

    Connections {
        target: stack.router
        function onReplaced(page) { stack.show(page, true) }
        function onPushed(page) { stack.show(page, false) }
        function onPopped() { if (stack.depth > 1) stack.pop() }
    }

    Component {
        id: failedScreen
        Page {
            id: failed
            objectName: "screenFailed"
            property var routePage
            property string reason

            background: Rectangle { color: Theme.background }

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 640)
                spacing: 16
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.tr("page_could_not_open")
                    textFormat: Text.PlainText
                    color: Theme.textOnSurface
                    font.pixelSize: 22
                }
                Label {
                    objectName: "screenFailedReason"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: failed.reason
                    textFormat: Text.PlainText
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: 13
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                    text: stack.router && stack.router.depth > 1 ? L10n.tr("back") : L10n.tr("go_home") // qmllint disable unqualified
                    onClicked: {
                        if (!stack.router.pop()) // qmllint disable unqualified
                            stack.router.go(Navigation.home)
                    }
                }
            }
        }
    }
}
