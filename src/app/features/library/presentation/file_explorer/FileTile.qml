import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// One entry of a folder: a folder or a file, with a file's size and how far it was watched.
ItemDelegate {
    id: tile

    property string itemId
    property string name
    property bool isFolder
    property string sizeText
    property real progress: -1
    property string baseLabel
    // The place in the list, from 0; its keyboard section says "3 of 12" for it.
    property int position: -1
    readonly property string positionText: tile.SectionFocusInfo.positionText

    SectionFocusInfo.index: tile.position

    focusPolicy: Qt.StrongFocus
    padding: 12
    Accessible.role: Accessible.Button
    Accessible.name: positionText === "" ? baseLabel : baseLabel + ". " + positionText + "."

    Keys.onReturnPressed: tile.clicked()
    Keys.onEnterPressed: tile.clicked()
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onPressAction: tile.clicked()

    background: Rectangle {
        radius: 12
        color: tile.down ? Theme.surfaceContainerHighest : tile.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainer
        border.width: tile.activeFocus ? 2 : 1
        border.color: tile.activeFocus ? Theme.fieldOutlineFocused : Theme.outlineVariant
    }

    contentItem: RowLayout {
        spacing: 16
        VelmoIcon {
            glyph: tile.isFolder ? "folder" : "movie"
            color: tile.isFolder ? Theme.primary : Theme.textOnSurfaceVariant
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: tile.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 2
                wrapMode: Text.Wrap
                color: Theme.textOnSurface
                font.pixelSize: Theme.fontBodyLarge
                Accessible.ignored: true
            }
            Label {
                objectName: "tileSize"
                visible: !tile.isFolder && tile.sizeText !== ""
                text: tile.sizeText
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.fontCaption
                Accessible.ignored: true
            }
            Rectangle {
                objectName: "tileProgress"
                // A share below one percent is said but not drawn.
                visible: tile.progress > 0
                Layout.fillWidth: true
                height: 3
                radius: 1.5
                color: Theme.surfaceVariant
                Rectangle {
                    width: parent.width * Math.max(0, tile.progress)
                    height: parent.height
                    radius: 1.5
                    color: Theme.primary
                }
            }
        }
        VelmoIcon {
            glyph: tile.isFolder ? "chevron_right" : "play_arrow"
            color: Theme.textOnSurfaceVariant
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
