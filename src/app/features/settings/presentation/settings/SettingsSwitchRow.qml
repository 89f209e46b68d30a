import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// A setting that is on or off: its title, a hint below it and a switch at the end. The switch
// shows `value`, the stored setting: a flip asks for the change (toggleRequested, with the value
// asked for) and the switch goes back to `value`, so it moves only once the new value is stored
// and never shows one that was not. For assistive tools the row is one check box named by the
// title and described by the hint. Space, Return and Enter flip it. An optional icon leads the
// texts.
Switch {
    id: row

    property string title: ""
    property string hint: ""
    property bool value: false
    property string glyph: ""
    property color glyphColor: Theme.textOnSurface

    signal toggleRequested(bool wanted)

    text: title
    checked: value
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitWidth: 320
    implicitHeight: Math.max(56, texts.implicitHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    spacing: 16

    Accessible.name: title
    Accessible.description: hint

    onToggled: {
        const wanted = row.checked
        row.checked = Qt.binding(() => row.value)
        row.toggleRequested(wanted)
    }
    Keys.onReturnPressed: (event) => { row._flip(); event.accepted = true }
    Keys.onEnterPressed: (event) => { row._flip(); event.accepted = true }
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onToggleAction: row._flip()

    // What Space does.
    function _flip() {
        if (!row.enabled)
            return
        row.toggle()
        row.toggled()
    }

    // Its parts refer to each other by id, so it is made at once rather than deferred.
    contentItem: Item { // qmllint disable deferred-property-id
        implicitHeight: Math.max(texts.implicitHeight, leading.visible ? leading.height : 0)

        VelmoIcon {
            id: leading
            objectName: "rowIcon"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            glyph: row.glyph
            color: row.glyphColor
        }

        Column {
            id: texts
            anchors.left: leading.visible ? leading.right : parent.left
            anchors.leftMargin: leading.visible ? row.spacing : 0
            anchors.right: parent.right
            anchors.rightMargin: row.indicator.width + row.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Label {
                objectName: "rowTitle"
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBodyLarge
                color: Theme.textOnSurface
                Accessible.ignored: true
            }
            Label {
                objectName: "rowHint"
                width: parent.width
                visible: text !== ""
                text: row.hint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textOnSurfaceVariant
                Accessible.ignored: true
            }
        }
    }

    // A track with a thumb that grows and slides to the end when on.
    indicator: Rectangle {
        objectName: "rowSwitch"
        implicitWidth: 52
        implicitHeight: 32
        x: row.width - width - row.rightPadding
        y: (row.height - height) / 2
        radius: height / 2
        color: row.checked ? Theme.primary : Theme.surfaceContainerHighest
        border.width: row.checked ? 0 : 2
        border.color: Theme.outline
        Accessible.ignored: true

        Rectangle {
            width: row.checked ? 24 : 16
            height: width
            radius: width / 2
            x: row.checked ? parent.width - width - 4 : 8
            anchors.verticalCenter: parent.verticalCenter
            color: row.checked ? Theme.textOnPrimary : Theme.outline
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
            Behavior on width { NumberAnimation { duration: 120 } }
        }
    }

    background: SettingsRowBackground {
        implicitHeight: 56
    }
}
