import QtQuick
import QtQuick.Controls
import Velmo.Widgets
import Velmo.Downloads

// The smart-download button of a series' page: whether the series keeps its next episodes
// downloaded, and the dialog that turns that on, changes it or turns it off.
Item {
    id: control

    // The page's series (a MediaItemRef).
    property var item
    readonly property alias model: buttonModel
    readonly property alias dialog: smartDialog
    // What became of a save, for the page's snack bar.
    signal snack(string text, bool failure)

    implicitWidth: 320
    implicitHeight: 48

    SmartDownloadButtonModel {
        id: buttonModel
        item: control.item
        onDialogRequested: smartDialog.openWith(buttonModel.initialCountRow, buttonModel.initialPresetRow)
        onSnack: (text, failure) => control.snack(text, failure)
    }

    ActionButton {
        objectName: "smartDownloadButton"
        anchors.fill: parent
        topInset: 0
        bottomInset: 0
        outlined: true
        enabled: buttonModel.enabled
        glyph: "download_for_offline"
        text: buttonModel.text
        onClicked: buttonModel.openDialog()
    }

    SmartDownloadDialog {
        id: smartDialog
        parent: Overlay.overlay
        counts: buttonModel.counts
        presets: buttonModel.presets
        onSaved: (enabled, countRow, presetRow) => buttonModel.save(enabled, countRow, presetRow)
    }
}
