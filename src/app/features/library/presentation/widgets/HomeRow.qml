import QtQuick
import Velmo.Widgets
import Velmo.Library
import Velmo.Navigation

// One row of the home dashboard by its state: the placeholder row while it loads, its cards once
// it has items, nothing at all when it failed or is empty.
Item {
    id: root

    // An ItemRow.
    property var row: null
    property string title: ""

    readonly property bool shown: root.row !== null
        && (root.row.status === ItemRow.Loading || root.row.status === ItemRow.Ready)

    visible: shown
    height: shown && loader.item ? loader.item.implicitHeight : 0

    // Gives the focus to the card nearest to the scene's x; false while the row has no cards.
    function focusCardNear(sceneX) {
        return root.visible && loader.item !== null && loader.item.focusCardNear !== undefined
            && loader.item.focusCardNear(sceneX)
    }

    Loader {
        id: loader
        width: root.width
        sourceComponent: !root.row ? null
            : root.row.status === ItemRow.Loading ? loading
            : root.row.status === ItemRow.Ready ? section : null
    }

    Component {
        id: loading
        LoadingRow {}
    }
    Component {
        id: section
        MediaSection {
            objectName: "section"
            title: root.title
            items: root.row.items
            onOpened: (itemId) => Navigation.push(Navigation.detailOf(itemId))
        }
    }
}
