import QtQuick
import QtQuick.Window

// Emits drawn() once, after the window has shown the first frame that this item is part of.
// Screens use it to move the keyboard focus once their first picture is up.
Item {
    id: root

    signal drawn()

    property bool _done: false

    // Takes no room in a layout.
    visible: false
    width: 0
    height: 0

    Connections {
        target: root._done ? null : root.Window.window
        function onFrameSwapped() {
            if (root._done)
                return
            root._done = true
            root.drawn()
        }
    }
}
