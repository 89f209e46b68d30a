import QtQuick

// The desktop's back request over a screen: Escape, Alt+Left and the mouse's Back button, taken in
// this one place for the library's pages. The screen hands its key presses to keyPressed() and
// answers onBack() with true when it went back itself (up a folder); otherwise the page is closed.
//
//   Keys.onPressed: (event) => backRequest.keyPressed(event)
MouseArea {
    id: area

    // Returns true when the screen handled the request (went up a level, closed a dialog).
    property var onBack: function () { return false }
    // Closes the page; given by the screen (its model pops the route).
    property var closePage: function () {}

    function request() {
        if (!area.onBack())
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
}
