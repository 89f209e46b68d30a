import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A screen that is not there yet: its title, centred.
Page {
    id: root
    property string title
    property var routePage

    background: Rectangle { color: Theme.background }

    Label {
        anchors.centerIn: parent
        text: root.title
        textFormat: Text.PlainText
        color: Theme.onSurface
        font.pixelSize: 22
    }
}
