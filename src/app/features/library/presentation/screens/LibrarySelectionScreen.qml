pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library

// The user's libraries as a grid of cards (the icon of the kind, the name, the counts); choosing
// one runs libraryChosen with its position. While some library is hidden, a button below shows
// or hides the hidden ones.
Page {
    id: root
    objectName: "librarySelection"

    // A MediaItemListModel of the libraries.
    property alias libraries: selection.libraries
    signal libraryChosen(int position)

    readonly property alias model: selection

    title: L10n.tr("libraries")
    Accessible.name: title
    background: Rectangle { color: Theme.background }

    header: ToolBar {
        Material.background: Theme.background
        HeadingLabel {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            text: L10n.tr("libraries")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTitleLarge
            color: Theme.textOnSurface
        }
    }

    LibrarySelectionModel { id: selection }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: Math.max(content.implicitHeight, height)
        flickableDirection: Flickable.VerticalFlick
        clip: true
        ScrollBar.vertical: ScrollBar { Accessible.name: root.title }

        ColumnLayout {
            id: content
            width: scroller.width
            spacing: 16

            Label {
                objectName: "noLibrariesFound"
                visible: selection.cards.count === 0
                Layout.fillWidth: true
                Layout.preferredHeight: visible ? Math.max(implicitHeight, scroller.height - 120) : 0
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: L10n.tr("no_libraries_found")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.fontBodyLarge
            }

            Grid {
                id: grid
                objectName: "libraryGrid"
                visible: selection.cards.count > 0
                Layout.fillWidth: true
                Layout.margins: 16
                readonly property real available: scroller.width - 32
                columns: Math.max(1, Math.ceil((available + spacing) / (200 + spacing)))
                spacing: 12
                readonly property real cardWidth: (available - (columns - 1) * spacing) / columns

                Repeater {
                    model: selection.cards
                    LibraryCard {
                        required property int index
                        required property var model
                        objectName: "libraryCard_" + model.libraryId
                        width: grid.cardWidth
                        height: grid.cardWidth / 1.5
                        glyph: model.glyph
                        name: model.name
                        countText: model.countText
                        Accessible.name: model.accessibleName
                        onClicked: root.libraryChosen(index)
                    }
                }
            }

            ActionButton {
                objectName: "hiddenLibrariesButton"
                visible: selection.hasHiddenLibraries
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 16
                outlined: true
                glyph: selection.showingHidden ? "visibility_off" : "visibility"
                text: selection.showingHidden ? L10n.tr("hide_extras") : L10n.tr("view_hidden_libraries")
                onClicked: selection.toggleHidden()
            }
        }
    }
}
