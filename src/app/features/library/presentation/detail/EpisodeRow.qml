import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library

// One episode of the season panel: its thumbnail, number and title, run time and overview.
ItemDelegate {
    id: row

    property string itemId
    property string title
    property string runTime
    property string overview
    property bool played
    property bool favorite
    property string imageUrl
    property string accessibleLabel
    property bool online: true
    signal markPlayed()
    signal markFavorite()

    focusPolicy: Qt.StrongFocus
    padding: 8
    Accessible.role: Accessible.Button
    Accessible.name: accessibleLabel
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    background: Rectangle {
        radius: 12
        color: row.hovered ? Theme.surfaceContainerHighest : Theme.surfaceContainerHigh
        border.width: row.activeFocus ? 2 : 0
        border.color: Theme.fieldOutlineFocused
    }

    contentItem: RowLayout {
        spacing: 12
        Item {
            Layout.preferredWidth: 160
            Layout.preferredHeight: 90
            ArtworkImage {
                anchors.fill: parent
                itemId: row.itemId
                source: row.imageUrl
                decodeWidth: 320
            }
            Rectangle {
                anchors.fill: parent
                visible: row.played
                color: "#99000000"
                VelmoIcon {
                    anchors.centerIn: parent
                    glyph: "check"
                    size: 32
                    color: "#66BB6A"
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 16
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.textOnSurface
                Accessible.ignored: true
            }
            Label {
                text: row.runTime
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                color: Theme.textOnSurfaceVariant
                Accessible.ignored: true
            }
            Label {
                Layout.fillWidth: true
                visible: row.overview !== ""
                text: row.overview
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.textOnSurfaceVariant
                Accessible.ignored: true
            }
        }
    }
}
