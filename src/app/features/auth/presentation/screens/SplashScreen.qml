import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// Shown while the sign-in state first loads.
Page {
    id: root
    property var routePage

    background: Rectangle { color: Theme.background }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 24

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.tr("app_title")
            textFormat: Text.PlainText
            color: Theme.primary
            font.pixelSize: 40
            font.weight: Font.DemiBold
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: true
            Accessible.name: L10n.tr("loading")
        }
    }
}
