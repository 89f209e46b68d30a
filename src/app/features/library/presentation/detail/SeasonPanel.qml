import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library

// The series section of a detail page: the heading, the season picker and the episodes of the
// season shown, played one by one from the list.
ColumnLayout {
    id: section

    property string seriesId
    readonly property alias model: panel

    spacing: 16

    SeasonPanelModel {
        id: panel
        seriesId: section.seriesId
    }

    WaitingIndicator {
        Layout.fillWidth: true
        Layout.preferredHeight: 100
        visible: panel.seasonsStatus === SeasonPanelModel.Loading
        running: visible
    }
    Label {
        objectName: "seasonsError"
        Layout.fillWidth: true
        visible: panel.seasonsStatus === SeasonPanelModel.Failed
        text: "Error loading seasons: " + panel.seasonsError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
    }

    HeadingLabel {
        visible: panel.seasonsStatus === SeasonPanelModel.Ready && panel.seasonEntries.length > 0
        text: L10n.tr("seasons_and_episodes")
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: Theme.fontTitle
        color: Theme.textOnSurface
    }

    Rectangle {
        objectName: "seasonPanel"
        visible: panel.seasonsStatus === SeasonPanelModel.Ready && panel.seasonEntries.length > 0
        Layout.fillWidth: true
        Layout.preferredHeight: 600
        radius: 12
        color: Theme.surfaceContainer

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                HeadingLabel {
                    Layout.fillWidth: true
                    text: L10n.tr("episodes_header")
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Theme.textOnSurface
                }
                ChoiceBox {
                    id: picker
                    objectName: "seasonPicker"
                    implicitWidth: 220
                    model: panel.seasonEntries
                    currentIndex: panel.selectedIndex
                    displayText: currentIndex < 0 ? "" : currentText
                    Accessible.name: L10n.tr("select_season_label", [panel.shownSeasonName])
                    // Marking the whole season is the picker's one named action, online only; the
                    // Menu key and Shift+F10 offer it as a menu, as on the cards.
                    readonly property var actionKeys: panel.offline ? [] : [panel.markSeasonKey]
                    CardAccessibility.actionKeys: actionKeys
                    CardAccessibility.onActionRequested: panel.toggleSeasonPlayed()
                    onActivated: (index) => panel.selectSeason(index)
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                            if (picker.actionKeys.length > 0) {
                                seasonMenu.active = true
                                seasonMenu.item.openOverOwner()
                            }
                            event.accepted = true
                        }
                    }
                    Loader {
                        id: seasonMenu
                        active: false
                        sourceComponent: ActionMenu {
                            objectName: "seasonActionMenu"
                            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                            owner: picker // qmllint disable unqualified
                            keys: picker.actionKeys // qmllint disable unqualified
                            entryPrefix: "seasonAction_"
                            onChosen: panel.toggleSeasonPlayed() // qmllint disable unqualified
                        }
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                height: 1
                color: Theme.outlineVariant
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                WaitingIndicator {
                    anchors.centerIn: parent
                    visible: panel.episodesStatus === SeasonPanelModel.Loading
                    running: visible
                }
                Label {
                    anchors.centerIn: parent
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    visible: panel.episodesStatus === SeasonPanelModel.Failed
                    text: "Error: " + panel.episodesError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                }
                Label {
                    objectName: "noEpisodes"
                    anchors.centerIn: parent
                    visible: panel.episodesStatus === SeasonPanelModel.Ready && episodeList.count === 0
                    text: "No hay episodios."
                    textFormat: Text.PlainText
                    color: Theme.textOnSurfaceVariant
                }
                ListView {
                    id: episodeList
                    objectName: "episodeList"
                    anchors.fill: parent
                    visible: panel.episodesStatus === SeasonPanelModel.Ready
                    clip: true
                    spacing: 12
                    keyNavigationEnabled: true
                    activeFocusOnTab: false
                    model: panel.episodes
                    delegate: EpisodeRow {
                        required property int index
                        required property var model
                        objectName: "episode_" + index
                        width: ListView.view.width
                        itemId: model.itemId
                        title: model.title
                        runTime: model.runTime
                        overview: model.overview
                        played: model.played
                        imageUrl: model.imageUrl
                        accessibleLabel: model.accessibleLabel
                        // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                        actionKeys: panel.offline ? [] : model.actionKeys // qmllint disable unqualified
                        onClicked: panel.playEpisode(index) // qmllint disable unqualified
                        onActionTriggered: (key) => panel.runEpisodeAction(index, key)
                    }
                }
            }
        }
    }
}
