import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A screen that is not there yet: its title, centred.
Page {
    id: root
    property var routePage

    background: Rectangle { color: Theme.background }

    Label {
        anchors.centerIn: parent
        text: root.title
        textFormat: Text.PlainText
        color: Theme.textOnSurface
        font.pixelSize: Theme.fontTitleLarge
    }
}
