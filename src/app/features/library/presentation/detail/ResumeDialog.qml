import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// Asks whether to resume at a position. `answered(1)` resumes, `answered(0)` starts from the
// beginning; a press outside or Escape answers nothing (`answered(-1)`).
AppDialog {
    id: dialog

    property string positionText
    signal answered(int answer)
    property bool _given: false

    objectName: "resumeDialog"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: L10n.tr("resume_playback")

    function give(answer) {
        _given = true
        answered(answer)
        close()
    }

    onOpened: { _given = false; resumeButton.forceActiveFocus(Qt.TabFocusReason) }
    onClosed: if (!_given) answered(-1)

    contentItem: Label {
        objectName: "resumePrompt"
        text: L10n.tr("resume_prompt", [dialog.positionText])
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textOnSurfaceVariant
        font.pixelSize: Theme.fontBody
    }

    actions: [
        ActionButton {
            objectName: "startBeginning"
            text: L10n.tr("start_beginning")
            outlined: true
            onClicked: dialog.give(0)
        },
        ActionButton {
            id: resumeButton
            objectName: "resumeContinue"
            text: L10n.tr("continue")
            onClicked: dialog.give(1)
        }
    ]
}
