import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// Shown while the sign-in state first loads; the router leaves it when that load ends.
Page {
    id: root
    objectName: "splashScreen"

    property var routePage

    background: Rectangle { color: Theme.background }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 32

        Image {
            objectName: "appIcon"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 160
            Layout.preferredHeight: 160
            source: "assets/icon/foreground.png"
            // Qt converts the size to whole pixels; qmllint 6.4 takes the types as incompatible.
            sourceSize: Qt.size(320, 320) // qmllint disable type
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            smooth: true
            Accessible.ignored: true
        }
        WaitingIndicator {
            objectName: "splashProgress"
            Layout.alignment: Qt.AlignHCenter
            running: true
            Accessible.name: L10n.tr("splash_loading")
        }
    }
}
