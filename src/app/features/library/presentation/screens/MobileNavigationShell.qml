import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library

// The narrow shell: the chosen tab's screen above a bottom navigation bar. Every tab's screen
// stays alive while another is shown, keeping its scroll position and state.
Item {
    id: root
    objectName: "mobileShell"

    property alias libraries: shellModel.libraries
    property url settingsScreen

    readonly property alias model: shellModel
    readonly property var tabKinds: shellModel.searchEnabled ? ["home", "libraries", "search", "settings"]
                                                             : ["home", "libraries", "settings"]
    // What is shown: "home", "libraries", "search" or "settings".
    readonly property string shownKind: tabKinds[shellModel.shownIndex]
    // Every kind of tab in page order.
    readonly property var allKinds: ["home", "libraries", "search", "settings"]
    // Shows that kind of tab (settings stays the last tab whether or not search is offered).
    function show(kind) {
        const index = root.allKinds.indexOf(kind)
        if (index >= 0)
            shellModel.selectedIndex = index
    }

    MobileNavigationShellModel { id: shellModel }

    function labelOf(kind) {
        if (kind === "libraries" && shellModel.directoryBrowsing)
            return "Archivos"
        return L10n.tr(kind)
    }
    function tipOf(kind) {
        if (kind === "libraries" && shellModel.directoryBrowsing)
            return "Explorador de archivos"
        return L10n.tr(kind + "_tooltip")
    }
    function glyphOf(kind, selected) {
        switch (kind) {
        case "home": return selected ? "home_filled" : "home"
        case "libraries":
            if (shellModel.directoryBrowsing)
                return selected ? "folder_filled" : "folder"
            return selected ? "video_library_filled" : "video_library"
        case "search": return selected ? "search_filled" : "search"
        }
        return selected ? "settings_filled" : "settings"
    }

    function focusTab(index) {
        const button = tabButtons.itemAt(index)
        if (button)
            button.forceActiveFocus(Qt.TabFocusReason)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StackLayout {
            id: pages
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.allKinds.indexOf(root.shownKind)

            HomeDashboardScreen {
                objectName: "homeDashboard"
                focus: root.shownKind === "home"
            }
            Loader {
                objectName: "librariesTab"
                focus: root.shownKind === "libraries"
                sourceComponent: shellModel.showsFiles ? filesTab : selectionTab
            }
            Loader {
                objectName: "searchTab"
                focus: root.shownKind === "search"
                active: shellModel.searchEnabled
                sourceComponent: SearchScreen {}
            }
            Loader {
                objectName: "settingsTab"
                focus: root.shownKind === "settings"
                source: root.settingsScreen
            }
        }

        Rectangle {
            objectName: "bottomBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            color: Theme.surfaceContainer

            RowLayout {
                anchors.fill: parent
                anchors.margins: 4
                spacing: 0
                Repeater {
                    id: tabButtons
                    model: root.tabKinds
                    NavigationButton {
                        required property string modelData
                        required property int index
                        objectName: "tab_" + modelData
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                        label: root.labelOf(modelData) // qmllint disable unqualified
                        tip: root.tipOf(modelData) // qmllint disable unqualified
                        glyph: root.glyphOf(modelData, false) // qmllint disable unqualified
                        selectedGlyph: root.glyphOf(modelData, true) // qmllint disable unqualified
                        selected: index === shellModel.shownIndex // qmllint disable unqualified
                        onClicked: shellModel.selectedIndex = index // qmllint disable unqualified
                        // Left and right walk the bar; Tab leaves it.
                        Keys.onLeftPressed: root.focusTab(index - 1) // qmllint disable unqualified
                        Keys.onRightPressed: root.focusTab(index + 1) // qmllint disable unqualified
                    }
                }
            }
        }
    }

    // The loaded screens take the focus their tab's loader is given (a Loader hands it on only so).
    Component {
        id: selectionTab
        LibrarySelectionScreen {
            focus: true
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            libraries: shellModel.libraries // qmllint disable unqualified
            onLibraryChosen: (position) => shellModel.openLibrary(position)
        }
    }
    Component {
        id: filesTab
        FileExplorerScreen {
            focus: true
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            rootFolderId: shellModel.filesRootId // qmllint disable unqualified
            title: shellModel.filesTitle // qmllint disable unqualified
        }
    }
}
