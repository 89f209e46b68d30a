import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library
import Velmo.Navigation

// Search across the catalogue: the text is applied after a pause in typing or at once on Return;
// the hits grow page by page as the grid nears its end.
FocusScope {
    id: root
    objectName: "searchScreen"

    // A page for assistive tools, named by its title.
    Accessible.role: Accessible.PageTab
    Accessible.name: L10n.tr("search")

    property var routePage
    readonly property alias model: search

    SearchModel { id: search }
    // The field takes the keyboard when the screen is shown, not while it waits hidden in the
    // narrow shell's kept tabs.
    Component.onCompleted: if (root.visible) field.forceActiveFocus()
    onVisibleChanged: if (root.visible) field.forceActiveFocus()
    Keys.onPressed: (event) => backRequest.keyPressed(event)

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    BackRequestHandler {
        id: backRequest
        closePage: function () { Navigation.pop() }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Label {
            text: L10n.tr("search")
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontTitleLarge
            color: Theme.textOnSurface
        }

        TextField {
            id: field
            objectName: "searchField"
            Layout.fillWidth: true
            focus: true
            placeholderText: L10n.tr("search_hint")
            leftPadding: 44
            rightPadding: 48
            inputMethodHints: Qt.ImhNoPredictiveText
            Accessible.name: L10n.tr("search_hint")
            onTextEdited: search.textEdited(text)
            onAccepted: search.submit(text)
            Keys.onDownPressed: grid.focusFirst()

            VelmoIcon {
                glyph: "search"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.textOnSurfaceVariant
            }
            IconActionButton {
                objectName: "clearSearch"
                visible: field.text !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                glyph: "close"
                tip: L10n.tr("clear_search")
                onClicked: {
                    field.clear()
                    search.clear()
                    field.forceActiveFocus()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "searchPrompt"
                anchors.centerIn: parent
                visible: search.status === SearchModel.Prompt
                VelmoIcon {
                    Layout.alignment: Qt.AlignHCenter
                    glyph: "search"
                    size: 64
                    color: Theme.outline
                }
                Label {
                    text: L10n.tr("search_prompt")
                    textFormat: Text.PlainText
                    color: Theme.textOnSurfaceVariant
                }
            }
            WaitingIndicator {
                objectName: "searchLoading"
                anchors.centerIn: parent
                visible: search.status === SearchModel.Loading
                running: visible
            }
            ColumnLayout {
                objectName: "searchError"
                anchors.centerIn: parent
                visible: search.status === SearchModel.Failed
                spacing: 16
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.tr("search_error")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontTitle
                    color: Theme.textOnSurface
                }
                Button {
                    objectName: "searchRetry"
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.tr("retry")
                    onClicked: search.retry()
                }
            }
            Label {
                objectName: "searchEmpty"
                anchors.centerIn: parent
                visible: search.status === SearchModel.Empty
                text: L10n.tr("search_no_results", [search.appliedQuery])
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
            }

            SectionFocusScope {
                id: section
                anchors.fill: parent
                visible: search.status === SearchModel.Results
                label: L10n.tr("search_results")
                hint: L10n.tr("item_grid")
                itemCount: grid.count

                GridView {
                    id: grid
                    objectName: "searchGrid"
                    anchors.fill: parent
                    clip: true
                    keyNavigationEnabled: true
                    readonly property int columns: Math.max(1, Math.ceil((width + 12) / (160 + 12)))
                    cellWidth: Math.floor(width / columns)
                    cellHeight: (cellWidth - 12) / 0.55 + 12
                    model: search.hits

                    function focusFirst() {
                        if (count === 0)
                            return
                        currentIndex = 0
                        if (currentItem)
                            currentItem.forceActiveFocus()
                    }
                    function nearEnd() {
                        return contentHeight - (contentY + height) < 500
                    }
                    onContentYChanged: if (nearEnd() && search.hasMore && !search.loadMoreFailed) search.loadMore()

                    // The card over its title and subtitle; the card alone speaks for the hit.
                    delegate: FocusScope {
                        id: cell
                        required property int index
                        required property var model
                        // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                        width: grid.cellWidth // qmllint disable unqualified
                        height: grid.cellHeight // qmllint disable unqualified
                        focus: GridView.isCurrentItem

                        ColumnLayout {
                            anchors.fill: parent
                            anchors.margins: 6
                            spacing: 4
                            MediaCard {
                                objectName: "hit_" + cell.index
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                focus: true
                                entry: cell.model.card
                                semanticIndex: cell.index
                                // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                                onActiveFocusChanged: if (activeFocus) grid.currentIndex = cell.index // qmllint disable unqualified
                                onClicked: search.openHit(cell.index) // qmllint disable unqualified
                            }
                            Label {
                                Layout.fillWidth: true
                                text: cell.model.title
                                textFormat: Text.PlainText
                                font.bold: true
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: Theme.textOnSurface
                                Accessible.ignored: true
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: cell.model.subtitle
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontLabel
                                elide: Text.ElideRight
                                color: Theme.textOnSurfaceVariant
                                Accessible.ignored: true
                            }
                        }
                    }

                    footer: Item {
                        // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                        width: grid.width // qmllint disable unqualified
                        height: search.hasMore ? 72 : 0 // qmllint disable unqualified
                        visible: search.hasMore // qmllint disable unqualified
                        WaitingIndicator {
                            anchors.centerIn: parent
                            visible: search.loadingMore // qmllint disable unqualified
                            running: visible
                        }
                        Column {
                            anchors.centerIn: parent
                            // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                            visible: !search.loadingMore // qmllint disable unqualified
                            spacing: 8
                            Label {
                                visible: search.loadMoreFailed // qmllint disable unqualified
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: L10n.tr("error_loading_more")
                                textFormat: Text.PlainText
                                color: Theme.textOnSurface
                            }
                            Button {
                                objectName: "loadMore"
                                anchors.horizontalCenter: parent.horizontalCenter
                                // Qt 6.4 cannot build view footers and stack pages bound, so this file is unbound and the linter cannot see its ids here.
                                text: search.loadMoreFailed ? L10n.tr("retry") : L10n.tr("load_more") // qmllint disable unqualified
                                onClicked: search.loadMore() // qmllint disable unqualified
                            }
                        }
                    }
                }
            }
        }
    }
}
