pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// Which preset to stream with: one row per preset; cancel chooses none. A press outside does not
// close it.
AppDialog {
    id: dialog

    property var screenModel

    objectName: "qualityPrompt"
    title: L10n.tr("select_quality")
    closePolicy: Popup.NoAutoClose

    contentItem: ColumnLayout {
        spacing: 0
        Repeater {
            model: dialog.screenModel ? dialog.screenModel.promptRows : null
            delegate: ItemDelegate {
                required property int index
                required property var model
                objectName: "promptRow_" + index
                Layout.fillWidth: true
                text: model.label
                Accessible.name: text
                onClicked: dialog.screenModel.answerQualityPrompt(index)
            }
        }
    }

    actions: [
        ActionButton {
            objectName: "promptCancel"
            outlined: true
            text: L10n.tr("cancel")
            onClicked: dialog.screenModel.answerQualityPrompt(-1)
        }
    ]
}
