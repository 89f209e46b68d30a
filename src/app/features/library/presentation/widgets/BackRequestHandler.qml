import QtQuick

// The desktop's back request over a screen: Escape, Alt+Left and the mouse's Back button. The
// screen answers requested() with true when it went back itself; otherwise the page is closed.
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

    anchors.fill: parent
    acceptedButtons: Qt.BackButton
    propagateComposedEvents: true
    onClicked: (mouse) => { area.request(); mouse.accepted = true }
}
