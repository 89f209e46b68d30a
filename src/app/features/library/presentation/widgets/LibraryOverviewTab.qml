import QtQuick
import QtQuick.Controls
import Velmo.Widgets
import Velmo.Library
import Velmo.Navigation

// The cover tab: the library's continue-watching row and its recently-added row, each 220 px
// high (placeholder cards while it loads, a message when it failed or is empty).
Flickable {
    id: root
    objectName: "libraryOverview"

    property string libraryId: ""

    contentHeight: column.implicitHeight
    flickableDirection: Flickable.VerticalFlick
    clip: true
    ScrollBar.vertical: ScrollBar {}

    LibraryOverviewModel {
        id: overview
        libraryId: root.libraryId
    }

    component Heading: Label {
        property string accessibleLabel
        x: 16
        width: parent.width - 32
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 20
        font.bold: true
        color: Theme.textOnSurface
        Accessible.role: Accessible.Heading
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

        Loader {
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
                text: L10n.tr("error_loading", [rowRoot.row.errorText])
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
                text: rowRoot.emptyText
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
            }
        }
        Component {
            id: cardsRow
            SectionFocusScope {
                label: rowRoot.title
                hint: L10n.tr("horizontal_list")
                itemCount: rowRoot.row.items.count
                ListView {
                    id: list
                    anchors.fill: parent
                    orientation: ListView.Horizontal
                    spacing: 16
                    leftMargin: 16
                    rightMargin: 16
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: rowRoot.row.items
                    delegate: MediaCard {
                        objectName: rowRoot.prefix + model.itemId
                        width: 140
                        height: list.height
                        entry: model
                        semanticIndex: index
                        onClicked: Navigation.push(Navigation.detailOf(model.itemId))
                        onActiveFocusChanged: if (activeFocus) list.positionViewAtIndex(index, ListView.Contain)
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
