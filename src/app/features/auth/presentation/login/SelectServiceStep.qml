import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// The choice of the kind of source to add, each with the port the next step starts from.
ColumnLayout {
    id: step
    objectName: "selectService"

    readonly property alias jellyfinCard: jellyfinCard

    signal back()
    signal serviceChosen(string type, int defaultPort)

    spacing: 16

    StepHeader {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        title: "Añadir Servicio"
        backTip: "Volver a la lista de servidores"
        backLabel: "Volver a la lista de servidores"
        onBack: step.back()
    }

    ChoiceCard {
        id: jellyfinCard
        objectName: "serviceJellyfin"
        Layout.fillWidth: true
        title: "Jellyfin"
        subtitle: "Conecta a tu servidor Jellyfin local o remoto."
        label: title + ". " + subtitle
        glyph: "play_circle"
        iconSize: 40
        wrapSubtitle: true
        iconColor: Theme.serviceJellyfin
        onClicked: step.serviceChosen("jellyfin", 8096)
    }
    ChoiceCard {
        objectName: "serviceSftp"
        Layout.fillWidth: true
        title: "SFTP (SSH)"
        subtitle: "Explora carpetas y reproduce archivos directamente desde tu servidor SFTP."
        label: title + ". " + subtitle
        glyph: "terminal"
        iconSize: 40
        wrapSubtitle: true
        iconColor: Theme.serviceSftp
        onClicked: step.serviceChosen("sftp", 22)
    }
    ChoiceCard {
        objectName: "serviceFtp"
        Layout.fillWidth: true
        title: "FTP / FTPS"
        subtitle: "Explora y reproduce vídeos directamente desde un servidor FTP."
        label: title + ". " + subtitle
        glyph: "folder_zip"
        iconSize: 40
        wrapSubtitle: true
        iconColor: Theme.serviceFtp
        onClicked: step.serviceChosen("ftp", 21)
    }

    // The Jellyfin card takes the keyboard focus once the step is on screen.
    AfterFirstFrame {
        onDrawn: if (step.visible) jellyfinCard.forceActiveFocus(Qt.TabFocusReason)
    }
}
