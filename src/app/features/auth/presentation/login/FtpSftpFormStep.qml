import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Auth

// The connection data of an FTP or SFTP share. Adding it makes no connection: the share is
// first reached when its folders are listed.
ColumnLayout {
    id: step
    objectName: "stepFtpSftp"

    // "ftp" or "sftp".
    property string serviceType: "ftp"
    property int defaultPort: 21
    readonly property bool isSftp: serviceType === "sftp"
    readonly property string titleText: isSftp ? "Conectar a SFTP" : "Conectar a FTP"
    readonly property var fields: [nameField, hostField, portField, userField, passwordField, rootPathField]

    signal back()

    function connectServer() {
        let valid = true
        for (const field of fields)
            valid = field.validate() && valid
        if (!valid)
            return
        vm.connectServer(serviceType, defaultPort, hostField.text, nameField.text, passwordField.text,
                         portField.text, rootPathField.text, userField.text)
    }

    spacing: 14

    FtpSftpFormModel { id: vm }

    StepHeader {
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        title: step.titleText
        backTip: "Volver"
        backLabel: "Volver"
        onBack: step.back()
    }

    LoginTextField {
        id: nameField
        objectName: "nameField"
        Layout.fillWidth: true
        label: "Nombre de la conexión (Opcional)"
        glyph: "label_outline"
        hint: step.isSftp ? "Mi Servidor SFTP" : "Mi Servidor FTP"
    }
    LoginTextField {
        id: hostField
        objectName: "hostField"
        Layout.fillWidth: true
        label: "Host o Dirección IP"
        glyph: "server"
        hint: "192.168.1.100 o nas.local"
        inputHints: Qt.ImhNoAutoUppercase | Qt.ImhUrlCharactersOnly
        validator: (text) => vm.hostError(text)
    }
    LoginTextField {
        id: portField
        objectName: "portField"
        Layout.fillWidth: true
        label: "Puerto"
        glyph: "numbers"
        hint: step.isSftp ? "22" : "21"
        inputHints: Qt.ImhDigitsOnly
        validator: (text) => vm.portError(text)
    }
    LoginTextField {
        id: userField
        objectName: "userField"
        Layout.fillWidth: true
        label: "Usuario"
        glyph: "person"
        hint: "Nombre de usuario de red"
        inputHints: Qt.ImhNoAutoUppercase
        validator: (text) => vm.userError(text)
    }
    LoginTextField {
        id: passwordField
        objectName: "passwordField"
        Layout.fillWidth: true
        label: "Contraseña"
        glyph: "lock"
        hint: "Contraseña del servidor"
        obscured: true
    }
    LoginTextField {
        id: rootPathField
        objectName: "rootPathField"
        Layout.fillWidth: true
        label: "Ruta remota inicial (Opcional)"
        glyph: "folder_open"
        hint: "/media/videos o /"
        inputHints: Qt.ImhNoAutoUppercase
        inputAction: "done"
        text: "/"
        onSubmitted: step.connectServer()
    }

    ActionButton {
        objectName: "connectServerButton"
        Layout.fillWidth: true
        Layout.topMargin: 6
        glyph: "link"
        text: "Conectar Servidor"
        bold: true
        onClicked: step.connectServer()
    }

    Component.onCompleted: portField.text = String(defaultPort)

    // The first field takes the keyboard focus once the step is on screen.
    AfterFirstFrame {
        onDrawn: if (step.visible) nameField.forceActiveFocus(Qt.TabFocusReason)
    }
}
