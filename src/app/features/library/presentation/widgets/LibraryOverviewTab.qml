import QtQuick
import QtQuick.Controls
import Velmo.Widgets
import Velmo.Library
import Velmo.Navigation

// The cover tab: the library's continue-watching row and its recently-added row, each 220 px
// high (placeholder cards while it loads, a message when it failed or is empty). The keyboard
// walks the cards as on the home screen: Left and Right along a row, Up and Down between them.
Flickable {
    id: root
    objectName: "libraryOverview"

    property string libraryId: ""

    Keys.onUpPressed: (event) => { event.accepted = root.moveBetweenRows(-1) }
    Keys.onDownPressed: (event) => { event.accepted = root.moveBetweenRows(1) }

    function holds(ancestor, item) {
        for (let p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }

    // True when the focus was in a row (it stays put at the first or the last row).
    function moveBetweenRows(step) {
        const rowList = [resumeRow, latestRow]
        const focused = root.Window.activeFocusItem
        const from = rowList.findIndex(row => root.holds(row, focused))
        if (from < 0)
            return false
        const target = rowList[from + step]
        if (target)
            target.focusCardFrom(focused.mapToItem(null, focused.width / 2, 0).x)
        return true
    }

    FocusInView { flickable: root }

    contentHeight: column.implicitHeight
    flickableDirection: Flickable.VerticalFlick
    clip: true
    ScrollBar.vertical: ScrollBar { Accessible.name: L10n.tr("cover") }

    LibraryOverviewModel {
        id: overview
        libraryId: root.libraryId
    }

    component Heading: HeadingLabel {
        property string accessibleLabel
        x: 16
        width: parent.width - 32
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 20
        font.bold: true
        color: Theme.textOnSurface
        Accessible.name: accessibleLabel
    }

    component OverviewRow: Item {
        id: rowRoot
        property var row
        property string title
        property string emptyText
        property string prefix
        width: parent.width
        height: 220

        function focusCardFrom(sceneX) {
            // The loaded item is either kind of row; only the row of cards has focusCardFrom.
            return rowLoader.item !== null && rowLoader.item.focusCardFrom !== undefined // qmllint disable type
                && rowLoader.item.focusCardFrom(sceneX) // qmllint disable type
        }

        Loader {
            id: rowLoader
            anchors.fill: parent
            sourceComponent: {
                switch (rowRoot.row.status) {
                case ItemRow.Loading: return placeholderRow
                case ItemRow.Failed: return failedRow
                case ItemRow.Empty: return emptyRow
                }
                return cardsRow
            }
        }
        Component {
            id: placeholderRow
            Row {
                objectName: "overviewPlaceholder"
                x: 16
                spacing: 16
                Repeater {
                    model: 6
                    MediaCard {
                        width: 140
                        height: 220
                    }
                }
            }
        }
        Component {
            id: failedRow
            Label {
                objectName: "overviewError"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                text: L10n.tr("error_loading", [rowRoot.row.errorText]) // qmllint disable unqualified
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
            }
        }
        Component {
            id: emptyRow
            Label {
                objectName: "overviewEmpty"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                text: rowRoot.emptyText // qmllint disable unqualified
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
            }
        }
        Component {
            id: cardsRow
            SectionFocusScope {
                // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                label: rowRoot.title // qmllint disable unqualified
                hint: L10n.tr("horizontal_list")
                itemCount: rowRoot.row.items.count // qmllint disable unqualified
                function focusCardFrom(sceneX) { return list.focusCardFrom(sceneX) }
                CardRow {
                    id: list
                    anchors.fill: parent
                    spacing: 16
                    leftMargin: 16
                    rightMargin: 16
                    // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                    model: rowRoot.row.items // qmllint disable unqualified
                    // A focus scope: the row's focus on its current cell lands on the card.
                    delegate: FocusScope {
                        id: cardCell
                        required property int index
                        required property var model
                        width: 140
                        // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                        height: list.height // qmllint disable unqualified
                        MediaCard {
                            objectName: rowRoot.prefix + cardCell.model.itemId // qmllint disable unqualified
                            anchors.fill: parent
                            focus: true
                            entry: cardCell.model.card
                            semanticIndex: cardCell.index
                            onClicked: Navigation.push(Navigation.detailOf(cardCell.model.itemId))
                            // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                            onActiveFocusChanged: if (activeFocus) list.follow(cardCell.index) // qmllint disable unqualified
                        }
                    }
                }
            }
        }
    }

    Column {
        id: column
        width: root.width
        topPadding: 16
        spacing: 12

        Heading {
            text: L10n.tr("continue_watching")
            accessibleLabel: L10n.tr("continue_watching_section")
        }
        OverviewRow {
            id: resumeRow
            objectName: "resumeRow"
            row: overview.resume
            title: L10n.tr("continue_watching")
            emptyText: L10n.tr("nothing_pending")
            prefix: "resume_"
        }
        Heading {
            text: L10n.tr("recently_added")
            accessibleLabel: L10n.tr("latest_section_semantics")
        }
        OverviewRow {
            id: latestRow
            objectName: "latestRow"
            row: overview.latest
            title: L10n.tr("recently_added")
            emptyText: L10n.tr("no_news")
            prefix: "latest_"
        }
        Item {
            width: 1
            height: 32
        }
    }
}
