import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// A setting or a page that opens from the list: its title, below it the current value (or a
// hint), and a chevron. For assistive tools it is one button named by the title and described
// by the value or hint. Space, Return and Enter press it.
AbstractButton {
    id: row

    property string title: ""
    property string hint: ""
    // The current value; shown instead of the hint when set.
    property string value: ""

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitWidth: 320
    implicitHeight: Math.max(56, texts.implicitHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: value !== "" ? value : hint

    Keys.onReturnPressed: (event) => { if (row.enabled) row.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { if (row.enabled) row.clicked(); event.accepted = true }
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onPressAction: if (row.enabled) row.clicked()

    // Its parts refer to each other by id, so it is made at once rather than deferred.
    contentItem: Item { // qmllint disable deferred-property-id
        implicitHeight: texts.implicitHeight

        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.rightMargin: 16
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
                objectName: "rowValue"
                width: parent.width
                visible: text !== ""
                text: row.value !== "" ? row.value : row.hint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBodySmall
                color: row.value !== "" ? Theme.primary : Theme.textOnSurfaceVariant
                Accessible.ignored: true
            }
        }
        VelmoIcon {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            glyph: "chevron_right"
            color: Theme.textOnSurfaceVariant
        }
    }

    background: SettingsRowBackground {}
}
