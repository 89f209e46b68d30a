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
