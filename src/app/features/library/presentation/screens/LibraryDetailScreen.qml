import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library
import Velmo.Navigation

// The page of one library: its title, the sort menu, and three tabs — the overview, the paged
// catalogue and the genres. The overview and the catalogue, once shown, stay alive while another
// tab is shown; the genres tab is made anew each time it is shown. Only the tab on screen takes
// part in the focus order. Escape, Alt+Left and the mouse's Back button close the page.
Page {
    id: root
    objectName: "libraryPage"

    property var routePage

    readonly property alias model: page
    readonly property alias tabIndex: tabs.currentIndex

    title: page.title
    Accessible.name: title

    background: Rectangle { color: Theme.background }

    Keys.onPressed: (event) => backRequest.keyPressed(event)

    // Over the whole page, the tab bar included.
    BackRequestHandler {
        id: backRequest
        parent: root
        z: 1
        closePage: function () { Navigation.pop() }
    }

    LibraryPageModel {
        id: page
        routePage: root.routePage
    }

    header: ColumnLayout {
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            Material.background: Theme.background
            RowLayout {
                anchors.fill: parent
                spacing: 4
                IconActionButton {
                    objectName: "backButton"
                    glyph: "arrow_back"
                    tip: L10n.tr("back")
                    onClicked: Navigation.pop()
                }
                HeadingLabel {
                    objectName: "libraryTitle"
                    Layout.fillWidth: true
                    text: page.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontTitleLarge
                    color: Theme.textOnSurface
                }
                SortButton {
                    objectName: "sortButton"
                    model: page
                }
            }
        }
        TabBar {
            id: tabs
            objectName: "libraryTabs"
            Layout.fillWidth: true
            currentIndex: swipe.currentIndex
            Material.background: Theme.background
            Repeater {
                model: [
                    { key: "cover", glyph: "dashboard" },
                    { key: "catalog", glyph: "grid_view" },
                    { key: "genres", glyph: "category" }
                ]
                TabButton {
                    required property var modelData
                    objectName: "tab_" + modelData.key
                    text: L10n.tr(modelData.key)
                    icon.source: "qrc:/qt/qml/Velmo/Widgets/icons/" + modelData.glyph + ".svg"
                    display: AbstractButton.TextBesideIcon
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: text
                    Accessible.onPressAction: checked = true
                }
            }
        }
    }

    SwipeView {
        id: swipe
        objectName: "libraryTabPages"
        anchors.fill: parent
        currentIndex: tabs.currentIndex
        clip: true
        // Not a stop of its own: Tab goes from the tab bar straight into the tab shown.
        focusPolicy: Qt.NoFocus
        activeFocusOnTab: false
        // Assistive tools meet it around the tab's content: named by the tab shown.
        // The current item is a tab button.
        Accessible.name: tabs.currentItem ? tabs.currentItem.text : "" // qmllint disable type

        // Made the first time it is shown, then kept; a kept tab off screen is out of the focus
        // order (disabled), so neither Tab nor Return reaches what cannot be seen.
        Loader {
            property bool shown: SwipeView.isCurrentItem
            active: shown || item !== null
            enabled: shown
            focus: shown
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            sourceComponent: LibraryOverviewTab { libraryId: page.libraryId } // qmllint disable unqualified
        }
        Loader {
            property bool shown: SwipeView.isCurrentItem
            active: shown || item !== null
            enabled: shown
            focus: shown
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            sourceComponent: LibraryBrowseTab { libraryId: page.libraryId } // qmllint disable unqualified
        }
        // Made anew every time it is shown.
        Loader {
            active: SwipeView.isCurrentItem
            enabled: SwipeView.isCurrentItem
            focus: SwipeView.isCurrentItem
            sourceComponent: LibraryGenresTab {
                // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                libraryId: page.libraryId // qmllint disable unqualified
                onGenreChosen: (name) => snackBars.show(L10n.tr("genre_label", [name]), {
                    color: Theme.inverseSurface, textColor: Theme.inverseOnSurface })
            }
        }
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
        showsCardNotices: true
    }
}
