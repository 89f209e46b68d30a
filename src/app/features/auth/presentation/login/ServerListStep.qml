pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// The configured sources: pick one to use, delete one after a confirmation, or add a new one.
// It only reports the choice; the login screen acts on it.
ColumnLayout {
    id: step
    objectName: "serverList"

    // The configured sources (a list model with the roles serverId, name, url and typeLabel).
    property var servers: null
    readonly property int serverCount: servers ? servers.count : 0

    // `server` is {id, name, url, typeLabel}.
    signal addRequested()
    signal chooseRequested(var server)
    signal deleteRequested(var server)

    // Asks whether to delete `server` ({name, url}), in a dialog over `context`; `onConfirm` runs
    // only when the user confirms (after the dialog has closed). Returns the dialog.
    function showDeleteConfirm(context, onConfirm, server) {
        const dialog = deleteDialog.createObject(context, { serverName: server.name, serverUrl: server.url })
        dialog.confirmed.connect(onConfirm)
        dialog.open()
        return dialog
    }

    spacing: 24

    Component {
        id: deleteDialog
        DeleteServerDialog {}
    }

    Image {
        objectName: "appIcon"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 112
        Layout.preferredHeight: 112
        source: "assets/icon/foreground.png"
        // Qt converts the size to whole pixels; qmllint 6.4 takes the types as incompatible.
        sourceSize: Qt.size(224, 224) // qmllint disable type
        fillMode: Image.PreserveAspectFit
        smooth: true
        Accessible.role: Accessible.Heading
        Accessible.name: "Korvel Velmo"
    }

    ActionButton {
        objectName: "addServerButton"
        Layout.fillWidth: true
        glyph: "add_link"
        text: "Añadir nuevo servidor"
        bold: true
        onClicked: step.addRequested()
    }

    ColumnLayout {
        objectName: "welcome"
        Layout.fillWidth: true
        visible: step.serverCount === 0
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: "Bienvenido a Korvel Velmo"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Bold
            color: Theme.textOnSurface
        }
        Label {
            Layout.fillWidth: true
            text: "Conecta un servidor de medios para empezar a disfrutar de tu biblioteca con la mejor accesibilidad y calidad."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.fontBody
            color: Theme.textOnSurfaceVariant
        }
    }

    ColumnLayout {
        objectName: "serverCards"
        Layout.fillWidth: true
        visible: step.serverCount > 0
        spacing: 8

        Label {
            objectName: "serversHeading"
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            text: "Tus Servidores Configurados"
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontTitleSmall
            font.weight: Font.DemiBold
            color: Theme.textOnSurface
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Repeater {
            model: step.servers
            ServerCard {
                required property int index
                required property string serverId
                required property string name
                required property string url
                required property string typeLabel
                readonly property var server: ({ id: serverId, name: name, url: url, typeLabel: typeLabel })

                objectName: "serverCard_" + index
                Layout.fillWidth: true
                serverName: name
                serverUrl: url
                kindLabel: typeLabel
                onChoose: step.chooseRequested(server)
                onRemove: step.deleteRequested(server)
            }
        }
    }
}
