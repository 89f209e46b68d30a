import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// Asks whether to resume at a position. `answered(1)` resumes, `answered(0)` starts from the
// beginning; a press outside or Escape answers nothing (`answered(-1)`).
Dialog {
    id: dialog

    property string positionText
    signal answered(int answer)
    property bool _given: false

    objectName: "resumeDialog"
    modal: true
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 64 : 420)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: L10n.tr("resume_playback")

    function give(answer) {
        _given = true
        answered(answer)
        close()
    }

    onOpened: { _given = false; resumeButton.forceActiveFocus() }
    onClosed: if (!_given) answered(-1)

    contentItem: Label {
        text: L10n.tr("resume_prompt", [dialog.positionText])
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textOnSurface
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "startBeginning"
            flat: true
            text: L10n.tr("start_beginning")
            onClicked: dialog.give(0)
        }
        Button {
            id: resumeButton
            objectName: "resumeContinue"
            highlighted: true
            text: L10n.tr("continue")
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            onClicked: dialog.give(1)
            Keys.onReturnPressed: dialog.give(1)
        }
    }
}
