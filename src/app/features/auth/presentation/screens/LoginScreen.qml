import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Velmo.Widgets
import Velmo.Auth

// The login screen: one step at a time (the configured sources, the choice of service, the
// Jellyfin address, the Jellyfin sign-in, the FTP/SFTP form) and the failures of sign-in. It
// never navigates: the router leaves it once the sign-in state holds a source.
Page {
    id: screen
    objectName: "loginScreen"

    property var routePage

    // -2 sources, -1 service choice, 0 Jellyfin address, 1 Jellyfin sign-in, 2 FTP/SFTP form.
    property int step: -2
    property string serviceType: "jellyfin"
    property int defaultPort: 8096
    // The address the address step validated; "" while there is none.
    property string validatedAddress: ""

    readonly property alias snackBars: snackBars
    readonly property alias currentStep: switcher.currentItem

    background: Rectangle { color: Theme.background }

    LoginScreenModel {
        id: model
        onSignInFailed: (message) => snackBars.show(message, {
            floating: true, color: Theme.failureStrong, textColor: "#FFFFFF" })
    }

    function goTo(next) {
        step = next
        switcher.show(_componentFor(next))
    }

    function _componentFor(which) {
        switch (which) {
        case -2: return serverListStep
        case -1: return selectServiceStep
        case 0: return jellyfinUrlStep
        case 1: return jellyfinLoginStep
        default: return ftpSftpFormStep
        }
    }

    // Actions of a step that is on its way out are ignored.
    function _isCurrent(item) {
        return item === switcher.currentItem
    }

    Component {
        id: serverListStep
        ServerListStep {
            id: list
            servers: model.servers
            onAddRequested: if (screen._isCurrent(list)) screen.goTo(-1)
            onChooseRequested: (server) => { if (screen._isCurrent(list)) model.chooseServer(server.id) }
            onDeleteRequested: (server) => {
                if (screen._isCurrent(list))
                    list.showDeleteConfirm(screen, () => model.removeServer(server.id), server)
            }
        }
    }
    Component {
        id: selectServiceStep
        SelectServiceStep {
            id: choice
            onBack: if (screen._isCurrent(choice)) screen.goTo(-2)
            onServiceChosen: (type, port) => {
                if (!screen._isCurrent(choice))
                    return
                screen.serviceType = type
                screen.defaultPort = port
                screen.goTo(type === "jellyfin" ? 0 : 2)
            }
        }
    }
    Component {
        id: jellyfinUrlStep
        JellyfinUrlStep {
            id: address
            snackBars: screen.snackBars
            onBack: if (screen._isCurrent(address)) screen.goTo(-1)
            onValidated: (url) => {
                if (!screen._isCurrent(address))
                    return
                screen.validatedAddress = url
                screen.goTo(1)
            }
        }
    }
    Component {
        id: jellyfinLoginStep
        JellyfinLoginStep {
            id: signIn
            serverUrl: screen.validatedAddress
            snackBars: screen.snackBars
            onBack: if (screen._isCurrent(signIn)) screen.goTo(0)
        }
    }
    Component {
        id: ftpSftpFormStep
        FtpSftpFormStep {
            id: form
            serviceType: screen.serviceType
            defaultPort: screen.defaultPort
            onBack: if (screen._isCurrent(form)) screen.goTo(-1)
        }
    }

    BusyIndicator {
        objectName: "serversLoading"
        anchors.centerIn: parent
        visible: model.serversStatus === LoginScreenModel.Loading
        running: visible
        Accessible.name: L10n.tr("loading")
    }

    Label {
        objectName: "serversError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 600)
        visible: model.serversStatus === LoginScreenModel.Failed
        text: "Error: " + model.serversError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.error
    }

    // The column: at most 400 px wide, centred, scrolling when the step is taller than the page.
    Flickable {
        id: scroller
        objectName: "loginScroller"
        anchors.fill: parent
        visible: model.serversStatus === LoginScreenModel.Ready
        contentWidth: width
        contentHeight: Math.max(height, column.height + 2 * column.y)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Item {
            id: column
            objectName: "loginColumn"
            width: Math.min(400, scroller.width - 48)
            height: switcher.implicitHeight
            x: (scroller.width - width) / 2
            y: Math.max(24, (scroller.height - height) / 2)

            StepSwitcher {
                id: switcher
                objectName: "stepSwitcher"
                anchors.fill: parent
                focus: true
            }
        }
    }

    // Keeps the field or button that gets the keyboard focus in sight.
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() {
            const item = screen.Window.window ? screen.Window.window.activeFocusItem : null
            if (!item || !scroller.visible)
                return
            let inColumn = false
            for (let p = item; p; p = p.parent) {
                if (p === column) {
                    inColumn = true
                    break
                }
            }
            if (!inColumn)
                return
            const top = item.mapToItem(scroller.contentItem, 0, 0).y - 16
            const bottom = top + item.height + 32
            if (top < scroller.contentY)
                scroller.contentY = Math.max(0, top)
            else if (bottom > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(scroller.contentHeight - scroller.height, bottom - scroller.height)
        }
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
    }

    Component.onCompleted: goTo(-2)
}
