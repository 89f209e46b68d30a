pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// A control's named actions as a menu for the keyboard (the Menu key or Shift+F10): one entry per
// action key, labelled by its translation and named `entryPrefix` + key. It opens over the middle
// of its owner with the first entry focused, and gives the focus back to the owner when it closes.
//
//   Loader { id: menuLoader; active: false; sourceComponent: ActionMenu { owner: card; keys: ...; onChosen: ... } }
Menu {
    id: actionMenu

    property Item owner: null
    property var keys: []
    property string entryPrefix: "action_"

    signal chosen(string key)

    // As wide as its longest entry, so no entry is cut short (never narrower than the style's).
    width: {
        let widest = 0
        for (let i = 0; i < actionMenu.count; ++i) {
            const entry = actionMenu.itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return Math.max(implicitWidth, widest + leftPadding + rightPadding)
    }

    function openOverOwner() {
        if (actionMenu.owner && actionMenu.keys.length > 0)
            actionMenu.popup(actionMenu.owner, actionMenu.owner.width / 2, actionMenu.owner.height / 2)
    }

    Instantiator {
        model: actionMenu.keys
        delegate: MenuItem {
            required property string modelData
            objectName: actionMenu.entryPrefix + modelData
            text: L10n.tr(modelData)
            Accessible.name: text
            onTriggered: actionMenu.chosen(modelData)
        }
        onObjectAdded: (index, object) => actionMenu.insertItem(index, object)
        onObjectRemoved: (index, object) => actionMenu.removeItem(object)
    }

    // Opened from the keyboard: the arrows and Return act on the entries straight away.
    onOpened: {
        actionMenu.currentIndex = 0
        const first = actionMenu.itemAt(0)
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }
    onClosed: if (actionMenu.owner) actionMenu.owner.forceActiveFocus(Qt.OtherFocusReason)
}
