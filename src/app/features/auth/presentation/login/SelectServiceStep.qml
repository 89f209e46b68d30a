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

    ServiceCard {
        id: jellyfinCard
        objectName: "serviceJellyfin"
        Layout.fillWidth: true
        title: "Jellyfin"
        description: "Conecta a tu servidor Jellyfin local o remoto."
        glyph: "play_circle"
        iconColor: "#AA5CC3"
        onClicked: step.serviceChosen("jellyfin", 8096)
    }
    ServiceCard {
        objectName: "serviceSftp"
        Layout.fillWidth: true
        title: "SFTP (SSH)"
        description: "Explora carpetas y reproduce archivos directamente desde tu servidor SFTP."
        glyph: "terminal"
        iconColor: "#81C784"
        onClicked: step.serviceChosen("sftp", 22)
    }
    ServiceCard {
        objectName: "serviceFtp"
        Layout.fillWidth: true
        title: "FTP / FTPS"
        description: "Explora y reproduce vídeos directamente desde un servidor FTP."
        glyph: "folder_zip"
        iconColor: "#FFB74D"
        onClicked: step.serviceChosen("ftp", 21)
    }

    // The Jellyfin card takes the keyboard focus once the step is on screen.
    AfterFirstFrame {
        onDrawn: if (step.visible) jellyfinCard.forceActiveFocus(Qt.TabFocusReason)
    }
}
