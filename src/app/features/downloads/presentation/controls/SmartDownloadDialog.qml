import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// The smart downloads of one series: on or off, how many episodes to keep and in which preset.
// Opens with the switch on and focused; save answers yes, cancel, Escape or a press outside no.
// The drop-downs keep their values while the switch is off, and take no input then.
AppDialog {
    id: dialog

    // DownloadChoiceListModels of the episode counts and of the presets.
    property var counts
    property var presets
    signal saved(bool enabled, int countRow, int presetRow)

    objectName: "smartDownloadDialog"
    title: L10n.tr("smart_downloads")
    maxWidth: 520
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function openWith(countRow, presetRow) {
        enableSwitch.checked = true
        countBox.currentIndex = countRow
        presetBox.currentIndex = presetRow
        open()
    }

    onOpened: enableSwitch.forceActiveFocus(Qt.TabFocusReason)

    Flickable {
        id: flick
        width: parent ? parent.width : implicitWidth
        height: implicitHeight
        implicitWidth: 420
        implicitHeight: Math.min(content.implicitHeight, dialog.parent ? dialog.parent.height - 220 : content.implicitHeight)
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: dialog.title }

        FocusInView {
            flickable: flick
        }

        ColumnLayout {
            id: content
            width: flick.width
            spacing: 16

            Label {
                objectName: "smartDownloadsHint"
                Layout.fillWidth: true
                text: L10n.tr("smart_downloads_hint")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textOnSurfaceVariant
            }

            Switch {
                id: enableSwitch
                objectName: "smartDownloadsSwitch"
                Layout.fillWidth: true
                text: L10n.tr("smart_downloads_enable")
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Keys.onReturnPressed: (event) => { toggle(); event.accepted = true }
                Keys.onEnterPressed: (event) => { toggle(); event.accepted = true }
                Accessible.onToggleAction: toggle()
                spacing: 16
                // A track with a thumb that grows and slides to the end when on, as the settings'.
                indicator: Rectangle {
                    implicitWidth: 52
                    implicitHeight: 32
                    x: enableSwitch.leftPadding
                    y: (enableSwitch.height - height) / 2
                    radius: height / 2
                    color: enableSwitch.checked ? Theme.primary : Theme.surfaceContainerHighest
                    border.width: enableSwitch.checked ? 0 : 2
                    border.color: Theme.outline
                    Accessible.ignored: true

                    Rectangle {
                        width: enableSwitch.checked ? 24 : 16
                        height: width
                        radius: width / 2
                        x: enableSwitch.checked ? parent.width - width - 4 : 8
                        anchors.verticalCenter: parent.verticalCenter
                        color: enableSwitch.checked ? Theme.textOnPrimary : Theme.outline
                        Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
                    }
                    FocusRing {
                        control: enableSwitch
                        cornerRadius: parent.radius
                    }
                }
                contentItem: Label {
                    leftPadding: enableSwitch.indicator.width + enableSwitch.spacing
                    text: enableSwitch.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.fontBodyLarge
                    color: Theme.textOnSurface
                    Accessible.ignored: true
                }
            }

            Label {
                Layout.fillWidth: true
                text: L10n.tr("smart_downloads_count")
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontLabel
                color: enableSwitch.checked ? Theme.textOnSurfaceVariant : Theme.outline
                Accessible.ignored: true
            }
            ChoiceBox {
                id: countBox
                objectName: "smartDownloadsCount"
                Layout.fillWidth: true
                enabled: enableSwitch.checked
                model: dialog.counts
                textRole: "label"
                valueRole: "value"
                Accessible.name: L10n.tr("smart_downloads_count") + ": " + displayText
            }

            Label {
                Layout.fillWidth: true
                text: L10n.tr("download_quality")
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontLabel
                color: enableSwitch.checked ? Theme.textOnSurfaceVariant : Theme.outline
                Accessible.ignored: true
            }
            ChoiceBox {
                id: presetBox
                objectName: "smartDownloadsPreset"
                Layout.fillWidth: true
                enabled: enableSwitch.checked
                model: dialog.presets
                textRole: "label"
                valueRole: "value"
                Accessible.name: L10n.tr("download_quality") + ": " + displayText
            }

            Label {
                objectName: "smartDownloadsDisableHint"
                Layout.fillWidth: true
                text: L10n.tr("smart_downloads_disable_hint")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textOnSurfaceVariant
            }
        }
    }

    actions: [
        ActionButton {
            objectName: "smartDownloadsCancel"
            text: L10n.tr("cancel")
            outlined: true
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: "smartDownloadsSave"
            text: L10n.tr("smart_downloads_save")
            onClicked: {
                dialog.close()
                dialog.saved(enableSwitch.checked, countBox.currentIndex, presetBox.currentIndex)
            }
        }
    ]
}
