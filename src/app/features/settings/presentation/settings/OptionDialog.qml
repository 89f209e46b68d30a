pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// Picks one value of a setting: a title and one row per choice, the current one marked. Choosing
// a row reports it and closes at once; there are no buttons, and Escape or a press outside
// closes without a choice. The arrow keys move between the rows. Made for one question and
// destroyed once closed.
AppDialog {
    id: dialog
    objectName: "optionDialog"

    // A SettingOptionsModel (roles value, label).
    property var options: null
    // The value marked as current.
    property int current: -1

    signal chosen(int value)

    // Set by the first choice: a press while the dialog fades out chooses nothing more.
    property bool answered: false

    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    maxWidth: 400
    topPadding: 12
    // The empty row of actions below adds its own margin.
    bottomPadding: 4
    leftPadding: 16
    rightPadding: 16

    function rowAt(index) { return rows.itemAt(index) }

    function _moveFocus(from, step) {
        const next = rows.itemAt(from + step)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    // Its parts refer to each other by id, so it is made at once rather than deferred.
    contentItem: Column { // qmllint disable deferred-property-id
        spacing: 0

        Repeater {
            id: rows
            model: dialog.options

            OptionRow {
                objectName: "option_" + index
                width: parent.width
                selected: value === dialog.current
                onClicked: {
                    if (dialog.answered)
                        return
                    dialog.answered = true
                    dialog.chosen(value)
                    dialog.close()
                }
                Keys.onUpPressed: dialog._moveFocus(index, -1)
                Keys.onDownPressed: dialog._moveFocus(index, 1)
            }
        }
    }

    onOpened: {
        let start = 0
        for (let i = 0; i < rows.count; ++i) {
            if (rows.itemAt(i).selected)
                start = i
        }
        if (rows.itemAt(start))
            rows.itemAt(start).forceActiveFocus(Qt.TabFocusReason)
    }
    onClosed: destroy()
}
