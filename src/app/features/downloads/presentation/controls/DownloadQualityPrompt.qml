import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// Which preset to download in: one row per preset, the first with the file's size and its
// explanation. It opens on its first row; choosing a row answers it, Escape or a press outside
// answers nothing.
AppDialog {
    id: dialog

    // A DownloadChoiceListModel.
    property var choices
    signal chosen(int row)

    objectName: "downloadQualityPrompt"
    title: L10n.tr("download_quality")
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: {
        list.currentIndex = 0
        list.positionViewAtBeginning()
        const first = list.itemAtIndex(0)
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    function choose(row) {
        close()
        chosen(row)
    }

    actions: [
        ActionButton {
            objectName: "qualityCancel"
            text: L10n.tr("cancel")
            outlined: true
            onClicked: dialog.close()
        }
    ]

    Connections {
        target: dialog.choices
        function onChosen(row) { dialog.choose(row) }
    }

    ListView {
        id: list
        objectName: "qualityList"
        width: parent ? parent.width : implicitWidth
        height: implicitHeight
        implicitWidth: 360
        implicitHeight: Math.min(contentHeight, dialog.parent ? dialog.parent.height - 200 : contentHeight)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        model: dialog.choices
        ScrollBar.vertical: ScrollBar { Accessible.name: dialog.title }
        Accessible.role: Accessible.List
        Accessible.name: dialog.title

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string label
            required property string detail
            required property string glyph

            objectName: "qualityRow_" + row.index
            width: row.ListView.view.width
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: row.detail === "" ? row.label : row.label + ", " + row.detail
            // The delegate reaches its list only through its own attached view.
            function pick() { row.ListView.view.model.choose(row.index) }
            function focusRow(next) {
                const view = row.ListView.view
                if (next < 0 || next >= view.count)
                    return
                view.positionViewAtIndex(next, ListView.Contain)
                const item = view.itemAtIndex(next)
                if (item)
                    item.forceActiveFocus(Qt.TabFocusReason)
            }
            Accessible.onPressAction: row.pick()
            Keys.onReturnPressed: row.pick()
            Keys.onEnterPressed: row.pick()
            Keys.onUpPressed: row.focusRow(row.index - 1)
            Keys.onDownPressed: row.focusRow(row.index + 1)
            onActiveFocusChanged: if (activeFocus) row.ListView.view.currentIndex = row.index
            onClicked: row.pick()

            contentItem: RowLayout {
                spacing: 16
                VelmoIcon {
                    glyph: row.glyph
                    size: 24
                    color: Theme.textOnSurfaceVariant
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: row.label
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontBodyLarge
                        color: Theme.textOnSurface
                        Accessible.ignored: true
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: row.detail !== ""
                        text: row.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontBodySmall
                        color: Theme.textOnSurfaceVariant
                        Accessible.ignored: true
                    }
                }
            }
            background: Rectangle {
                color: row.down ? Theme.surfaceContainerHighest : row.hovered ? Theme.surfaceContainer : Theme.transparent
                radius: 8
                FocusRing {
                    control: row
                    cornerRadius: 8
                    anchors.margins: 1
                }
            }
        }
    }
}
