import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// The snack bars of one screen: short messages at the bottom edge, one at a time, each for its
// duration; messages that come while one is shown wait their turn.
//
//   snackBars.show(text)                                     // default placement, 4 s, red
//   snackBars.show(text, { floating: true, color: Theme.failureStrong })
//
// Default placement: a bar across the whole width, flush with the bottom edge. Floating: an
// inset, rounded bar that hovers above the bottom edge. The text is always shown as plain text.
Item {
    id: host

    readonly property int defaultDurationMs: 4000

    // The message on screen now ("" when none), for tests and assistive tools.
    readonly property string currentText: _current ? _current.text : ""
    readonly property bool currentFloating: _current ? _current.floating : false
    readonly property bool showing: _current !== null
    // How many messages have been shown so far.
    property int shownCount: 0
    readonly property int pendingCount: _queue.length

    // Also shows the messages of media cards' actions ("error_playing_next", ...) while visible:
    // set on the host of every screen that shows cards.
    property bool showsCardNotices: false

    property var _current: null
    property var _queue: []

    anchors.fill: parent
    z: 1000

    function show(text, options) {
        const o = options || {}
        const message = {
            text: String(text),
            floating: !!o.floating,
            durationMs: o.durationMs !== undefined ? o.durationMs : defaultDurationMs,
            color: o.color !== undefined ? o.color : Theme.failure,
            textColor: o.textColor !== undefined ? o.textColor : Theme.textOnFailure
        }
        _queue = _queue.concat([message])
        if (!_current)
            _showNext()
    }

    // Removes the message on screen now; the next one waiting follows.
    function hideCurrent() {
        if (!_current)
            return
        timer.stop()
        _current = null
        _showNext()
    }

    function _showNext() {
        if (_queue.length === 0)
            return
        _current = _queue[0]
        _queue = _queue.slice(1)
        shownCount += 1
        bar.appear = 0
        appearAnimation.restart()
        timer.interval = _current.durationMs
        timer.restart()
    }

    Connections {
        target: host.showsCardNotices ? MediaCardActions : null
        function onNotice(text) {
            if (host.visible)
                host.show(text)
        }
    }

    ClockTimer {
        id: timer
        onTriggered: host.hideCurrent()
    }

    Rectangle {
        id: bar
        objectName: "snackBar"

        property real appear: 1

        visible: host._current !== null
        readonly property bool floating: host.currentFloating
        x: floating ? 16 : 0
        width: floating ? host.width - 32 : host.width
        height: message.implicitHeight
        y: host.height - (floating ? height + 16 : height) + (1 - appear) * 24
        opacity: appear
        radius: floating ? 6 : 0
        color: host._current ? host._current.color : Theme.failure

        Accessible.role: Accessible.AlertMessage
        Accessible.name: host.currentText

        Label {
            id: message
            width: parent.width
            padding: 16
            topPadding: 14
            bottomPadding: 14
            text: host.currentText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: host._current ? host._current.textColor : Theme.textOnFailure
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }

        // Swallows clicks so the page below does not get them.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
    }

    NumberAnimation {
        id: appearAnimation
        target: bar
        property: "appear"
        from: 0
        to: 1
        duration: 150
        easing.type: Easing.OutCubic
    }
}
