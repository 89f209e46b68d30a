import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library

// One episode of the season panel: its thumbnail, number and title, run time and overview. It is a
// button: a press (its default action for assistive tools) plays it; its named actions (mark
// watched, favourite) are offered to assistive tools and, on the Menu key or Shift+F10, as a menu.
AbstractButton {
    id: row

    property string itemId
    property string title
    property string runTime
    property string overview
    property bool played
    property string imageUrl
    property string accessibleLabel
    // The keys of the named actions on offer ([] offline).
    property var actionKeys: []
    signal actionTriggered(string key)

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 8
    Accessible.role: Accessible.Button
    Accessible.name: accessibleLabel
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onPressAction: row.clicked()
    CardAccessibility.actionKeys: row.actionKeys
    CardAccessibility.onActionRequested: (index) => row.actionTriggered(row.actionKeys[index])

    function openActionMenu() {
        if (row.actionKeys.length === 0)
            return
        menuLoader.active = true
        menuLoader.item.openOverOwner()
    }

    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            row.openActionMenu()
            event.accepted = true
        }
    }

    background: Rectangle {
        objectName: "rowBackground"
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
            MediaArtwork {
                anchors.fill: parent
                itemId: row.itemId
                imageUrl: row.imageUrl
                cacheWidth: 320
                // Darker than the row in every state (hovered, focused), with its icon.
                placeholder: Component {
                    Rectangle {
                        objectName: "thumbnailPlaceholder"
                        color: Theme.surfaceContainerLowest
                        VelmoIcon {
                            objectName: "thumbnailPlaceholderIcon"
                            anchors.centerIn: parent
                            glyph: "tv"
                            size: 32
                            color: Theme.outline
                        }
                    }
                }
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

    Loader {
        id: menuLoader
        active: false
        sourceComponent: ActionMenu {
            objectName: "episodeActionMenu"
            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
            owner: row // qmllint disable unqualified
            keys: row.actionKeys // qmllint disable unqualified
            entryPrefix: "episodeAction_"
            onChosen: (key) => row.actionTriggered(key)
        }
    }
}
