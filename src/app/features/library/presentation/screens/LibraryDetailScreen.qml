import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library
import Velmo.Navigation

// The page of one library: its title, the sort menu, and three tabs — the overview, the paged
// catalogue and the genres. The overview and the catalogue, once shown, stay alive while another
// tab is shown; the genres tab is made anew each time it is shown.
Page {
    id: root
    objectName: "libraryPage"

    property var routePage

    readonly property alias model: page
    readonly property alias tabIndex: tabs.currentIndex

    background: Rectangle { color: Theme.background }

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
                Label {
                    objectName: "libraryTitle"
                    Layout.fillWidth: true
                    text: page.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontTitleLarge
                    color: Theme.textOnSurface
                    Accessible.role: Accessible.Heading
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

        // Made the first time it is shown, then kept.
        Loader {
            property bool shown: SwipeView.isCurrentItem
            active: shown || item !== null
            focus: SwipeView.isCurrentItem
            sourceComponent: LibraryOverviewTab { libraryId: page.libraryId }
        }
        Loader {
            property bool shown: SwipeView.isCurrentItem
            active: shown || item !== null
            focus: SwipeView.isCurrentItem
            sourceComponent: LibraryBrowseTab { libraryId: page.libraryId }
        }
        // Made anew every time it is shown.
        Loader {
            active: SwipeView.isCurrentItem
            focus: SwipeView.isCurrentItem
            sourceComponent: LibraryGenresTab {
                libraryId: page.libraryId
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
