import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Auth

// The address of a Jellyfin server, typed or picked from the servers found on the local
// network; the sign-in controller checks it before the sign-in step.
ColumnLayout {
    id: step
    objectName: "step0"

    property var snackBars: null
    readonly property alias addressField: addressField
    readonly property alias model: vm

    signal back()
    signal validated(string address)

    function validateServer() {
        vm.validate(addressField.text)
    }

    function _report(text) {
        if (snackBars)
            snackBars.show(text, { color: Theme.failure })
    }

    spacing: 16

    JellyfinUrlStepModel {
        id: vm
        onEmptyAddress: step._report(L10n.tr("enter_server_url"))
        onValidationFailed: (message) => step._report(L10n.tr("error_validating_server") + ": " + message)
        onValidated: (address) => step.validated(address)
    }

    StepHeader {
        Layout.fillWidth: true
        title: "Conectar a Jellyfin"
        backTip: "Volver"
        backLabel: "Volver"
        onBack: step.back()
    }

    LoginTextField {
        id: addressField
        objectName: "addressField"
        Layout.fillWidth: true
        label: L10n.tr("server_url")
        hint: L10n.tr("server_url_hint")
        glyph: "server"
        inputHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        inputAction: "done"
        onSubmitted: step.validateServer()
    }

    ActionButton {
        id: continueButton
        objectName: "continueButton"
        Layout.fillWidth: true
        text: L10n.tr("continue")
        busy: vm.validating
        busyLabel: L10n.tr("loading")
        enabled: !vm.validating
        onClicked: step.validateServer()
    }

    DiscoverySection {
        Layout.fillWidth: true
        Layout.topMargin: 16
        servers: vm.foundServers
        discovering: vm.discovering
        onRefresh: vm.startDiscovery()
        onSelect: (address) => {
            addressField.text = address
            step.validateServer()
        }
    }

    // The address field takes the keyboard focus once the step is on screen: the user types at once.
    AfterFirstFrame {
        onDrawn: if (step.visible) addressField.forceActiveFocus(Qt.TabFocusReason)
    }
}
