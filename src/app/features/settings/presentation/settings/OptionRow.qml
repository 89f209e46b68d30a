import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// One choice of an option dialog: a radio mark and the choice's text, marked when it is the
// current value. For assistive tools it is one radio button. Space, Return and Enter choose it.
// A delegate of a SettingOptionsModel.
RadioButton {
    id: row

    required property int index
    required property int value
    required property string label
    property bool selected: false

    text: label
    checked: selected
    autoExclusive: false
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 8
    rightPadding: 12

    Accessible.name: label

    Keys.onReturnPressed: (event) => { if (row.enabled) row.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { if (row.enabled) row.clicked(); event.accepted = true }
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onToggleAction: if (row.enabled) row.clicked()

    contentItem: Label {
        objectName: "optionLabel"
        leftPadding: row.indicator.width + row.spacing
        verticalAlignment: Text.AlignVCenter
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontBodyLarge
        color: Theme.textOnSurface
        Accessible.ignored: true
    }

    background: SettingsRowBackground {}
}
