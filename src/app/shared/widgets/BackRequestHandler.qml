import QtQuick
import Velmo.Widgets

// The desktop's back request over a pushed page: Escape, Alt+Left and the mouse's Back button,
// taken in this one place for every page. The screen hands its key presses to keyPressed() and
// answers onBack() with true when it went back itself (up a folder); otherwise the page is closed.
//
//   Keys.onPressed: (event) => backRequest.keyPressed(event)
//   BackRequestHandler { id: backRequest }
MouseArea {
    id: area

    // Returns true when the screen handled the request (went up a level, closed a dialog).
    property var onBack: function () { return false }
    // Closes the page; by default the router's top page is popped (home when nothing is below).
    property var closePage: function () { closer.close() }

    function request() {
        // The linter of Qt 6.4 cannot tell that this property holds a function.
        if (!area.onBack()) // qmllint disable type
            area.closePage()
    }

    // Takes Escape and Alt+Left as the back request; every other key goes on.
    function keyPressed(event) {
        if (event.key === Qt.Key_Escape || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))) {
            area.request()
            event.accepted = true
        }
    }

    anchors.fill: parent
    acceptedButtons: Qt.BackButton
    propagateComposedEvents: true
    onClicked: (mouse) => { area.request(); mouse.accepted = true }

    PageCloser { id: closer }
}
