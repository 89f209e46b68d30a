pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// The sort menu of a library page: the five sort fields, the current one checked (also for
// assistive tools), a divider and the order entry, which shows the current order (not the one it
// switches to). Opened from the keyboard, it starts with its first entry focused.
IconActionButton {
    id: button

    // A LibraryPageModel.
    property var model

    glyph: "sort"
    tip: L10n.tr("sort_by")
    // Pressed from the keyboard (Space, Return, Enter), not by a click that took the focus.
    onClicked: {
        const byKeyboard = button.activeFocus && button.focusReason !== Qt.MouseFocusReason
        menu.open()
        if (byKeyboard)
            menu.focusFirst()
    }

    readonly property var fieldKeys: ({
        "SortName": "sort_name",
        "DateCreated": "sort_date_created",
        "PremiereDate": "sort_premiere_date",
        "ProductionYear": "sort_production_year",
        "CommunityRating": "sort_community_rating"
    })

    component SortEntry: MenuItem {
        id: entry
        property string field
        objectName: "sort_" + field
        height: 48
        readonly property bool current: button.model !== undefined && button.model !== null && button.model.sortBy === field
        Accessible.name: L10n.tr(button.fieldKeys[field])
        // Checkable so assistive tools hear which field is chosen; the check follows the model,
        // not the press (which would toggle it).
        checkable: true
        checked: current
        indicator: null
        Accessible.checkable: true
        Accessible.checked: current
        contentItem: SortOption {
            label: L10n.tr(button.fieldKeys[entry.field])
            selected: entry.current
        }
        onTriggered: {
            button.model.setSortBy(field)
            entry.checked = Qt.binding(() => entry.current)
        }
    }

    Menu {
        id: menu
        objectName: "sortMenu"
        y: button.height

        function focusFirst() {
            menu.currentIndex = 0
            const first = menu.itemAt(0)
            if (first)
                first.forceActiveFocus(Qt.TabFocusReason)
        }
        onClosed: if (button.visible) button.forceActiveFocus(Qt.OtherFocusReason)

        SortEntry { field: "SortName" }
        SortEntry { field: "DateCreated" }
        SortEntry { field: "PremiereDate" }
        SortEntry { field: "ProductionYear" }
        SortEntry { field: "CommunityRating" }
        MenuSeparator {}
        MenuItem {
            id: orderEntry
            objectName: "sort_toggle_order"
            height: 48
            readonly property bool ascending: button.model ? button.model.ascending : true
            Accessible.name: L10n.tr(ascending ? "sort_ascending" : "sort_descending")
            contentItem: RowLayout {
                spacing: 12
                VelmoIcon {
                    objectName: "orderArrow"
                    glyph: orderEntry.ascending ? "arrow_upward" : "arrow_downward"
                    size: 20
                }
                Label {
                    Layout.fillWidth: true
                    text: L10n.tr(orderEntry.ascending ? "sort_ascending" : "sort_descending")
                    textFormat: Text.PlainText
                    color: Theme.textOnSurface
                    Accessible.ignored: true
                }
            }
            onTriggered: button.model.toggleSortOrder()
        }
    }
}
