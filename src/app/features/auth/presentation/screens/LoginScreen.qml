pragma ComponentBehavior: Bound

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

    // A LoginStep value.
    property int step: LoginStep.ServerList
    property string serviceType: "jellyfin"
    property int defaultPort: 8096
    // The address the address step validated; "" while there is none.
    property string validatedAddress: ""

    readonly property alias snackBars: snackBars
    readonly property alias currentStep: switcher.currentItem
    readonly property alias model: screenModel

    background: Rectangle { color: Theme.background }

    LoginScreenModel {
        id: screenModel
        onSignInFailed: (message) => snackBars.show(message, {
            floating: true, color: Theme.failureStrong, textColor: Theme.textOnFailure })
        onChooseFailed: (message) => snackBars.show("No se pudo seleccionar el servidor: " + message)
        onRemoveFailed: (message) => snackBars.show("No se pudo eliminar el servidor: " + message)
        onSessionProblem: (message, serverUrl) => {
            screen._pendingProblem = { message: message, serverUrl: serverUrl }
            screen._takeUpProblem()
        }
    }

    // A session problem waits until this screen is the router's active page: a screen replaced
    // while it comes in never shows it. Then the sign-in step of that server opens, to renew the
    // sign-in straight away; the message itself is told once per run.
    property var _pendingProblem: null
    StackView.onActivated: _takeUpProblem()
    function _takeUpProblem() {
        if (!_pendingProblem || (StackView.view && StackView.status !== StackView.Active))
            return
        const problem = _pendingProblem
        _pendingProblem = null
        if (screenModel.tellSessionProblem(problem.message))
            snackBars.show(problem.message, { durationMs: 8000 })
        validatedAddress = problem.serverUrl
        goTo(LoginStep.JellyfinLogin)
    }

    function goTo(next) {
        step = next
        switcher.show(_componentFor(next))
    }

    function _componentFor(which) {
        switch (which) {
        case LoginStep.ServerList: return serverListStep
        case LoginStep.SelectService: return selectServiceStep
        case LoginStep.JellyfinUrl: return jellyfinUrlStep
        case LoginStep.JellyfinLogin: return jellyfinLoginStep
        case LoginStep.FtpSftpForm: return ftpSftpFormStep
        }
        return null
    }

    // Actions of a step that is on its way out are ignored.
    function _isCurrent(item) {
        return item === switcher.currentItem
    }

    Component {
        id: serverListStep
        ServerListStep {
            id: list
            servers: screenModel.servers
            onAddRequested: if (screen._isCurrent(list)) screen.goTo(LoginStep.SelectService)
            onChooseRequested: (server) => { if (screen._isCurrent(list)) screenModel.chooseServer(server.id) }
            onDeleteRequested: (server) => {
                if (screen._isCurrent(list))
                    list.showDeleteConfirm(screen, () => screenModel.removeServer(server.id), server)
            }
        }
    }
    Component {
        id: selectServiceStep
        SelectServiceStep {
            id: choice
            onBack: if (screen._isCurrent(choice)) screen.goTo(LoginStep.ServerList)
            onServiceChosen: (type, port) => {
                if (!screen._isCurrent(choice))
                    return
                screen.serviceType = type
                screen.defaultPort = port
                screen.goTo(type === "jellyfin" ? LoginStep.JellyfinUrl : LoginStep.FtpSftpForm)
            }
        }
    }
    Component {
        id: jellyfinUrlStep
        JellyfinUrlStep {
            id: address
            snackBars: screen.snackBars
            onBack: if (screen._isCurrent(address)) screen.goTo(LoginStep.SelectService)
            onValidated: (url) => {
                if (!screen._isCurrent(address))
                    return
                screen.validatedAddress = url
                screen.goTo(LoginStep.JellyfinLogin)
            }
        }
    }
    Component {
        id: jellyfinLoginStep
        JellyfinLoginStep {
            id: signIn
            serverUrl: screen.validatedAddress
            snackBars: screen.snackBars
            onBack: if (screen._isCurrent(signIn)) screen.goTo(LoginStep.JellyfinUrl)
        }
    }
    Component {
        id: ftpSftpFormStep
        FtpSftpFormStep {
            id: form
            serviceType: screen.serviceType
            defaultPort: screen.defaultPort
            onBack: if (screen._isCurrent(form)) screen.goTo(LoginStep.SelectService)
        }
    }

    WaitingIndicator {
        objectName: "serversLoading"
        anchors.centerIn: parent
        visible: screenModel.serversStatus === LoginScreenModel.Loading
        running: visible
        Accessible.name: L10n.tr("loading")
    }

    Label {
        objectName: "serversError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 600)
        visible: screenModel.serversStatus === LoginScreenModel.Failed
        text: "Error: " + screenModel.serversError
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
        visible: screenModel.serversStatus === LoginScreenModel.Ready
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
    FocusInView {
        flickable: scroller
        content: column
        enabled: scroller.visible
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
    }

    Component.onCompleted: goTo(LoginStep.ServerList)
}
