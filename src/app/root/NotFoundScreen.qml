import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Navigation

// Shown for a location that matches no route.
Page {
    id: root
    property var routePage

    background: Rectangle { color: Theme.background }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.tr("page_not_found")
            textFormat: Text.PlainText
            color: Theme.textOnSurface
            font.pixelSize: 22
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: root.routePage ? root.routePage.location : ""
            textFormat: Text.PlainText
            color: Theme.textOnSurfaceVariant
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.tr("go_home")
            onClicked: Navigation.go(Navigation.home)
        }
    }
}
