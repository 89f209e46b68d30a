pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Velmo.Widgets

// The settings sheet over the player: presets (with server transcoding), audio streams and
// subtitles, each row checked by the snapshot taken when it opened. Half the window high at
// first; dragging its handle makes it taller (up to the whole window) or closes it at a quarter.
Popup {
    id: sheet

    property var screenModel
    // Share of the window's height.
    property real fraction: 0.5
    readonly property real minFraction: 0.25

    objectName: "settingsSheet"
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height * fraction : 0
    y: parent ? parent.height - height : 0

    onAboutToShow: fraction = 0.5
    // The keyboard starts on the first row; the arrows go from row to row, Enter chooses.
    onOpened: focusRow(0)

    function sheetRows() {
        const found = []
        for (let i = 0; i < rows.children.length; ++i) {
            const child = rows.children[i]
            if (child.isSheetRow && child.visible)
                found.push(child)
        }
        return found
    }
    function focusRow(at) {
        const all = sheetRows()
        if (all.length > 0)
            all[Math.max(0, Math.min(all.length - 1, at))].forceActiveFocus(Qt.TabFocusReason)
    }
    function moveFocus(from, step) {
        const all = sheetRows()
        const at = all.indexOf(from)
        if (at >= 0 && at + step >= 0 && at + step < all.length)
            all[at + step].forceActiveFocus(Qt.TabFocusReason)
    }
    // Scrolls the list so that the row is in view, with a little room around it.
    function reveal(row) {
        const margin = 16
        const top = row.mapToItem(rows, 0, 0).y + rows.y
        if (top - margin < flick.contentY)
            flick.contentY = Math.max(0, top - margin)
        else if (top + row.height + margin > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, top + row.height + margin - flick.height)
    }

    background: Rectangle {
        color: Theme.surfaceContainerLow
        radius: 16
        // Square corners at the bottom edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 16
            color: parent.color
        }
    }
    Overlay.modal: Rectangle {
        color: Theme.modalScrim
    }

    // Its parts refer to each other by id, so it is made at once rather than deferred.
    contentItem: Item { // qmllint disable deferred-property-id
        Item {
            id: handleArea
            objectName: "sheetHandle"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: 24

            Rectangle {
                anchors.centerIn: parent
                width: 32
                height: 4
                radius: 2
                color: Theme.outline
            }
            DragHandler {
                id: drag
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                property real startFraction: 0.5
                onActiveChanged: {
                    if (active) {
                        startFraction = sheet.fraction
                    } else if (sheet.fraction <= sheet.minFraction) {
                        sheet.close()
                    }
                }
                onTranslationChanged: {
                    if (!active || !sheet.parent)
                        return
                    const next = startFraction - translation.y / sheet.parent.height
                    sheet.fraction = Math.max(sheet.minFraction, Math.min(1.0, next))
                }
            }
        }

        Flickable {
            id: flick
            anchors.top: handleArea.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentHeight: rows.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: rows
                y: 16
                width: flick.width
                spacing: 0

                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Layout.bottomMargin: 8
                    text: L10n.tr("configuration")
                    textFormat: Text.PlainText
                    color: Theme.textOnSurface
                    font.pixelSize: Theme.fontTitleLarge
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                SheetHeader {
                    visible: sheet.screenModel.sheetShowsQuality
                    text: L10n.tr("video_quality_header")
                }
                Repeater {
                    model: sheet.screenModel.qualityRows
                    delegate: SheetRow {
                        required property int index
                        required property var model
                        objectName: "qualityRow_" + index
                        text: model.label
                        checked: model.checked
                        onClicked: sheet.screenModel.chooseQuality(index)
                    }
                }
                SheetDivider { visible: sheet.screenModel.sheetShowsQuality }

                SheetHeader {
                    visible: sheet.screenModel.audioRows.count > 0
                    text: L10n.tr("audio_header")
                }
                Repeater {
                    model: sheet.screenModel.audioRows
                    delegate: SheetRow {
                        required property int index
                        required property var model
                        objectName: "audioRow_" + index
                        text: model.label
                        checked: model.checked
                        onClicked: sheet.screenModel.chooseAudio(index)
                    }
                }
                SheetDivider { visible: sheet.screenModel.audioRows.count > 0 }

                SheetHeader {
                    text: L10n.tr("subtitles_header")
                }
                Repeater {
                    model: sheet.screenModel.subtitleRows
                    delegate: SheetRow {
                        required property int index
                        required property var model
                        objectName: "subtitleRow_" + index
                        text: model.label
                        checked: model.checked
                        onClicked: sheet.screenModel.chooseSubtitle(index)
                    }
                }
            }
        }
    }

    component SheetHeader: Label {
        Layout.fillWidth: true
        leftPadding: 24
        rightPadding: 24
        topPadding: 16
        bottomPadding: 8
        text: ""
        textFormat: Text.PlainText
        font.capitalization: Font.AllUppercase
        font.pixelSize: Theme.fontLabel
        font.bold: true
        font.letterSpacing: 1
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text.toUpperCase()
    }

    component SheetDivider: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 8
        implicitHeight: 1
        color: Theme.outlineVariant
    }

    component SheetRow: ItemDelegate {
        id: row
        readonly property bool isSheetRow: true
        Layout.fillWidth: true
        leftPadding: 24
        rightPadding: 24
        focusPolicy: Qt.StrongFocus
        Keys.onUpPressed: sheet.moveFocus(row, -1)
        Keys.onDownPressed: sheet.moveFocus(row, 1)
        Keys.onReturnPressed: row.clicked()
        Keys.onEnterPressed: row.clicked()
        onActiveFocusChanged: if (activeFocus) sheet.reveal(row)
        Accessible.onPressAction: row.clicked()
        Accessible.role: Accessible.RadioButton
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: row.checked

        contentItem: RowLayout {
            spacing: 16
            Label {
                Layout.fillWidth: true
                text: row.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textOnSurface
                font.pixelSize: Theme.fontBodyLarge
                Accessible.ignored: true
            }
            IconImage {
                visible: row.checked
                width: 24
                height: 24
                // Qt converts the size to whole pixels; qmllint 6.4 takes the types as incompatible.
                sourceSize: Qt.size(24, 24) // qmllint disable type
                source: "qrc:/qt/qml/Velmo/Widgets/icons/check.svg"
                color: Theme.primary
                Accessible.ignored: true
            }
        }
    }
}
