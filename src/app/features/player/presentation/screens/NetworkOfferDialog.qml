import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// Offers the preset of the network the computer has just moved to. A press outside or Escape
// counts as no.
AppDialog {
    id: dialog

    property var screenModel
    property string text: ""
    property bool _answered: false

    objectName: "networkOffer"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function answer(accepted) {
        if (_answered)
            return
        _answered = true
        screenModel.answerNetworkOffer(accepted)
        close()
    }

    onAboutToShow: _answered = false
    onClosed: answer(false)

    contentItem: Label {
        objectName: "networkOfferText"
        text: dialog.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textOnSurfaceVariant
        font.pixelSize: Theme.fontBody
    }

    actions: [
        ActionButton {
            objectName: "offerCancel"
            outlined: true
            text: L10n.tr("cancel")
            onClicked: dialog.answer(false)
        },
        ActionButton {
            objectName: "offerChange"
            text: L10n.tr("change")
            onClicked: dialog.answer(true)
        }
    ]
}
