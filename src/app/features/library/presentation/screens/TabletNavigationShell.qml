import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library

// The wide shell: a side rail (labelled above 1200 px of window width), a thin divider and the
// chosen destination's screen. Only that screen exists; choosing another destination starts its
// screen afresh, and each library gets a grid of its own.
Item {
    id: root
    objectName: "tabletShell"

    property alias libraries: shellModel.libraries
    property url settingsScreen

    readonly property alias model: shellModel
    readonly property bool extended: (Window.window ? Window.window.width : width) > 1200

    // What is shown, as both shells name it: "home", "search", "libraries" or "settings".
    readonly property string shownKind: {
        switch (shellModel.bodyKind) {
        case TabletNavigationShellModel.HomeBody: return "home"
        case TabletNavigationShellModel.SearchBody: return "search"
        case TabletNavigationShellModel.SettingsBody: return "settings"
        }
        return "libraries"
    }
    // Shows that kind of destination ("libraries": the first library).
    function show(kind) {
        const last = shellModel.destinations.count - 1
        const index = { "home": 0, "search": shellModel.searchEnabled ? 1 : 0, "libraries": shellModel.leadingCount,
                        "settings": last }[kind]
        if (index !== undefined)
            shellModel.select(index)
    }

    TabletNavigationShellModel { id: shellModel }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        SectionFocusScope {
            id: rail
            objectName: "navigationRail"
            Layout.fillHeight: true
            Layout.preferredWidth: root.extended ? 240 : 88
            label: L10n.tr("main_navigation")
            hint: L10n.tr("vertical_menu")

            Rectangle {
                anchors.fill: parent
                color: Theme.surfaceContainerLow
            }

            Flickable {
                anchors.fill: parent
                contentHeight: railColumn.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { Accessible.name: L10n.tr("main_navigation") }

                ColumnLayout {
                    id: railColumn
                    width: parent.width
                    spacing: 4

                    Item { Layout.preferredHeight: 12 }

                    Repeater {
                        id: destinations
                        model: shellModel.destinations
                        NavigationButton {
                            required property int index
                            required property var model
                            objectName: "destination_" + index
                            Layout.fillWidth: true
                            Layout.leftMargin: 8
                            Layout.rightMargin: 8
                            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                            horizontal: root.extended // qmllint disable unqualified
                            showsLabel: root.extended // qmllint disable unqualified
                            label: model.label
                            tip: model.label
                            glyph: model.glyph
                            selectedGlyph: model.selectedGlyph
                            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                            selected: index === shellModel.shownIndex // qmllint disable unqualified
                            // Tab and Shift+Tab enter the rail on the destination shown, the
                            // arrows walk it, and Tab leaves it.
                            focusPolicy: selected ? Qt.StrongFocus : Qt.ClickFocus
                            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                            onClicked: shellModel.select(index) // qmllint disable unqualified
                            Keys.onUpPressed: root.focusDestination(index - 1) // qmllint disable unqualified
                            Keys.onDownPressed: root.focusDestination(index + 1) // qmllint disable unqualified
                        }
                    }

                    Item { Layout.preferredHeight: 12 }

                    Loader {
                        id: hiddenSwitch
                        objectName: "hiddenLibrariesSwitch"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.bottomMargin: 12
                        active: shellModel.hasHiddenLibraries
                        visible: active
                        sourceComponent: root.extended ? textSwitch : iconSwitch
                    }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.outlineVariant
        }

        Item {
            id: body
            objectName: "railBody"
            Layout.fillWidth: true
            Layout.fillHeight: true

            // A new key makes a new screen: another library, another destination.
            Repeater {
                model: [shellModel.bodyKind + ":" + shellModel.bodyLibraryId]
                Loader {
                    required property string modelData
                    // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                    width: body.width // qmllint disable unqualified
                    height: body.height // qmllint disable unqualified
                    focus: true
                    sourceComponent: {
                        switch (shellModel.bodyKind) { // qmllint disable unqualified
                        case TabletNavigationShellModel.HomeBody: return homeBody
                        case TabletNavigationShellModel.SearchBody: return searchBody
                        case TabletNavigationShellModel.LibraryBody: return libraryBody
                        case TabletNavigationShellModel.FilesBody: return filesBody
                        case TabletNavigationShellModel.NoLibrariesBody: return noLibrariesBody
                        }
                        return settingsBody
                    }
                }
            }
        }
    }

    // The destinations are made anew when their list changes shape (search or a library comes
    // or goes, as when the connection is back): the focus one of them had is left on the rail
    // itself, and goes on to the destination shown once the new ones are there.
    Connections {
        target: rail.Window.window
        function onActiveFocusItemChanged() {
            if (rail.Window.activeFocusItem === rail)
                // The linter of Qt 6.4 takes Qt.callLater for a property rather than a method.
                Qt.callLater(root.focusShownDestination) // qmllint disable type
        }
    }
    function focusShownDestination() {
        if (rail.Window.activeFocusItem === rail)
            root.focusDestination(shellModel.shownIndex)
    }

    // The destination at that index; past the last one, the switch for hidden libraries.
    function focusDestination(index) {
        const button = destinations.itemAt(index)
        if (button)
            button.forceActiveFocus(Qt.TabFocusReason)
        else if (index === destinations.count && hiddenSwitch.item)
            // The loaded switch is an Item, which the linter of Qt 6.4 cannot see through the loader.
            hiddenSwitch.item.forceActiveFocus(Qt.TabFocusReason) // qmllint disable type
    }

    readonly property string hiddenText: shellModel.showingHidden ? L10n.tr("hide_extras") : L10n.tr("show_hidden")
    readonly property string hiddenGlyph: shellModel.showingHidden ? "visibility_off" : "visibility"

    // Reached by the arrows from the last destination, like the destinations themselves.
    Component {
        id: iconSwitch
        IconActionButton {
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            glyph: root.hiddenGlyph // qmllint disable unqualified
            tip: root.hiddenText // qmllint disable unqualified
            focusPolicy: Qt.ClickFocus
            onClicked: shellModel.toggleHidden() // qmllint disable unqualified
            Keys.onUpPressed: root.focusDestination(destinations.count - 1) // qmllint disable unqualified
        }
    }
    Component {
        id: textSwitch
        ActionButton {
            outlined: true
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            glyph: root.hiddenGlyph // qmllint disable unqualified
            text: root.hiddenText // qmllint disable unqualified
            focusPolicy: Qt.ClickFocus
            onClicked: shellModel.toggleHidden() // qmllint disable unqualified
            Keys.onUpPressed: root.focusDestination(destinations.count - 1) // qmllint disable unqualified
        }
    }

    Component {
        id: homeBody
        HomeDashboardScreen { objectName: "homeDashboard"; focus: true }
    }
    Component {
        id: searchBody
        SearchScreen { focus: true }
    }
    Component {
        id: libraryBody
        Page {
            id: railLibrary
            objectName: "railLibrary"
            focus: true
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            title: shellModel.bodyTitle !== "" ? shellModel.bodyTitle : L10n.tr("library") // qmllint disable unqualified
            Accessible.name: title
            background: Rectangle { color: Theme.background }
            header: ToolBar {
                Material.background: Theme.background
                HeadingLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    width: parent.width - 32
                    text: railLibrary.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontTitleLarge
                    color: Theme.textOnSurface
                }
            }
            LibraryGridView {
                anchors.fill: parent
                // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                libraryId: shellModel.bodyLibraryId // qmllint disable unqualified
                focus: true
            }
        }
    }
    Component {
        id: filesBody
        FileExplorerScreen {
            focus: true
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            rootFolderId: shellModel.bodyLibraryId // qmllint disable unqualified
            title: shellModel.bodyTitle // qmllint disable unqualified
        }
    }
    Component {
        id: noLibrariesBody
        Item {
            objectName: "noLibraries"
            Label {
                anchors.centerIn: parent
                text: L10n.tr("no_libraries_found")
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.fontBodyLarge
            }
        }
    }
    Component {
        id: settingsBody
        Loader {
            focus: true
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            source: root.settingsScreen // qmllint disable unqualified
        }
    }
}
