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
    // A loaded item is a QObject to the linter of Qt 6.4; it is always an Item here.
    height: shown && loader.item ? loader.item.implicitHeight : 0 // qmllint disable type

    // Gives the focus to the card last focused in the row, else to the card nearest to the
    // scene's x; false while the row has no cards.
    function focusCardFrom(sceneX) {
        // The loaded item is either kind of row; only the row of cards has focusCardFrom.
        return root.visible && loader.item !== null && loader.item.focusCardFrom !== undefined // qmllint disable type
            && loader.item.focusCardFrom(sceneX) // qmllint disable type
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
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            title: root.title // qmllint disable unqualified
            items: root.row.items // qmllint disable unqualified
            onOpened: (itemId) => Navigation.push(Navigation.detailOf(itemId))
        }
    }
}
