import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A screen that is not there yet: its title, centred. Pushed as a page of its own (it then has a
// `routePage`), it closes on Escape, Alt+Left and the mouse's Back button.
Page {
    id: root
    property var routePage

    background: Rectangle { color: Theme.background }

    Keys.onPressed: (event) => { if (root.routePage) backRequest.keyPressed(event) }

    BackRequestHandler {
        id: backRequest
        enabled: root.routePage !== undefined && root.routePage !== null
    }

    Label {
        anchors.centerIn: parent
        text: root.title
        textFormat: Text.PlainText
        color: Theme.textOnSurface
        font.pixelSize: Theme.fontTitleLarge
    }
}
