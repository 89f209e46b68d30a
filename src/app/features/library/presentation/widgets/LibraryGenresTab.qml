pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velmo.Widgets
import Velmo.Library

// The genres tab: a grid of tiles, each the genre's image darkened under its name. A tile opens
// nothing: it tells the genre's name in a snack bar (genreChosen).
Item {
    id: root
    objectName: "libraryGenres"

    property string libraryId: ""
    // The genre's name, or "?" without one.
    signal genreChosen(string name)

    LibraryGenresModel {
        id: genresModel
        libraryId: root.libraryId
    }

    readonly property var genres: genresModel.genres

    WaitingIndicator {
        objectName: "genresLoading"
        anchors.centerIn: parent
        visible: root.genres.status === ItemRow.Loading
        running: visible
        Accessible.name: L10n.tr("loading")
    }

    Label {
        objectName: "genresMessage"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: root.genres.status === ItemRow.Failed || root.genres.status === ItemRow.Empty
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.genres.status === ItemRow.Failed ? L10n.tr("error_loading_genres", [root.genres.errorText])
                                                    : L10n.tr("no_genres_available")
        textFormat: Text.PlainText
        color: Theme.textOnSurfaceVariant
        Accessible.name: text
    }

    GridView {
        id: grid
        objectName: "genresGrid"
        anchors.fill: parent
        anchors.margins: 16
        anchors.rightMargin: 16 - spacing
        visible: root.genres.status === ItemRow.Ready
        clip: true
        readonly property int spacing: 12
        readonly property int columns: Math.max(1, Math.ceil((width + spacing) / (200 + spacing)))
        cellWidth: width / columns
        cellHeight: (cellWidth - spacing) / 1.5 + spacing
        model: root.genres.items

        delegate: AbstractButton {
            id: tile
            required property var model
            objectName: "genre_" + model.itemId
            width: grid.cellWidth - grid.spacing
            height: grid.cellHeight - grid.spacing
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            readonly property string genreName: model.name !== "" ? model.name : L10n.tr("unnamed")
            Accessible.role: Accessible.Button
            Accessible.name: genreName
            onClicked: root.genreChosen(model.name !== "" ? model.name : "?")
            Keys.onReturnPressed: (event) => { tile.clicked(); event.accepted = true }
            Keys.onEnterPressed: (event) => { tile.clicked(); event.accepted = true }
            Accessible.onPressAction: tile.clicked()

            background: Rectangle {
                radius: 12
                color: "#202020"
                clip: true
                MediaArtwork {
                    anchors.fill: parent
                    itemId: tile.model.itemId
                    imageUrl: tile.model.imageUrl
                    cacheWidth: 400
                }
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Qt.rgba(0, 0, 0, 0.55)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.textOnSurface
                    opacity: tile.down ? 0.12 : tile.hovered ? 0.06 : 0
                }
                FocusRing {
                    control: tile
                    cornerRadius: 12
                }
            }
            contentItem: Label {
                text: tile.genreName
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                maximumLineCount: 2
                font.pixelSize: 16
                font.bold: true
                color: "#FFFFFF"
                Accessible.ignored: true
            }
        }
    }
}
