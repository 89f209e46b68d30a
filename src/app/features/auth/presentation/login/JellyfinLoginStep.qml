import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Auth

// Sign-in at a validated Jellyfin address, by Quick Connect or by user name and password. A
// success changes the sign-in state, and the router then leaves the login screen.
ColumnLayout {
    id: step
    objectName: "step1"

    property string serverUrl: ""
    property var snackBars: null
    readonly property alias model: vm
    readonly property alias usernameField: usernameField
    readonly property alias passwordField: passwordField
    readonly property alias quickConnectButton: quickConnectButton
    readonly property alias quickConnectDialog: quickConnectDialog

    signal back()

    function loginClassic() {
        if (!usernameField.validate() || !passwordField.validate())
            return
        vm.login(usernameField.text, passwordField.text)
    }

    function _report(text) {
        if (snackBars)
            snackBars.show(text, { color: Theme.failure })
    }

    spacing: 16

    JellyfinLoginStepModel {
        id: vm
        serverUrl: step.serverUrl
        onQuickConnectStarted: quickConnectDialog.open()
        onQuickConnectFailed: (message) => step._report(L10n.tr("error_initiating_quick_connect") + ": " + message)
        onQuickConnectEnded: if (quickConnectDialog.visible) quickConnectDialog.close()
    }

    IconActionButton {
        objectName: "backButton"
        glyph: "arrow_back"
        tip: L10n.tr("back")
        onClicked: step.back()
    }

    Rectangle {
        objectName: "serverBox"
        Layout.fillWidth: true
        implicitHeight: boxRow.implicitHeight + 24
        radius: 12
        color: Theme.surfaceContainerHigh
        Accessible.role: Accessible.StaticText
        Accessible.name: L10n.tr("resolved_server_url_semantics", [step.serverUrl])

        RowLayout {
            id: boxRow
            anchors.fill: parent
            anchors.margins: 12
            anchors.leftMargin: 16
            spacing: 16
            VelmoIcon {
                glyph: "server"
                color: Theme.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: L10n.tr("server_url")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontLabel
                    color: Theme.textOnSurfaceVariant
                    Accessible.ignored: true
                }
                Label {
                    objectName: "serverAddress"
                    Layout.fillWidth: true
                    text: step.serverUrl
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.Bold
                    color: Theme.textOnSurface
                    Accessible.ignored: true
                }
            }
        }
    }

    ActionButton {
        id: quickConnectButton
        objectName: "quickConnectButton"
        Layout.fillWidth: true
        outlined: true
        glyph: "bolt"
        text: L10n.tr("quick_connect_button")
        busy: vm.quickConnecting
        busyLabel: L10n.tr("loading")
        enabled: !vm.quickConnecting
        onClicked: vm.startQuickConnect()
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        spacing: 12
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.outlineVariant }
        Label {
            text: L10n.tr("or_classic_login")
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            color: Theme.textOnSurfaceVariant
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.outlineVariant }
    }

    LoginTextField {
        id: usernameField
        objectName: "usernameField"
        Layout.fillWidth: true
        label: L10n.tr("username")
        glyph: "person"
        inputAction: "next"
        validator: (text) => text === "" ? L10n.tr("enter_username") : ""
    }

    LoginTextField {
        id: passwordField
        objectName: "passwordField"
        Layout.fillWidth: true
        label: L10n.tr("password")
        glyph: "lock"
        obscured: true
        inputAction: "done"
        onSubmitted: step.loginClassic()
    }

    ActionButton {
        objectName: "connectButton"
        Layout.fillWidth: true
        text: L10n.tr("connect")
        busy: vm.signingIn
        busyLabel: L10n.tr("loading")
        enabled: !vm.signingIn
        onClicked: step.loginClassic()
    }

    QuickConnectDialog {
        id: quickConnectDialog
        code: vm.displayCode
        onCancelled: vm.cancelQuickConnect()
    }

    // The Quick Connect button takes the keyboard focus once the step is on screen.
    AfterFirstFrame {
        onDrawn: if (step.visible) quickConnectButton.forceActiveFocus(Qt.TabFocusReason)
    }
}
