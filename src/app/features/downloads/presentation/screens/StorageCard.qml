import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets

// How much disk the finished downloads take, with the number of downloads in a chip at its end.
Rectangle {
    id: card

    property string usedText
    property string countText

    implicitHeight: row.implicitHeight + 32
    radius: 12
    color: Theme.surfaceContainerHigh
    Accessible.role: Accessible.StaticText
    Accessible.name: L10n.tr("storage_used") + ": " + card.usedText + ", " + card.countText

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        VelmoIcon {
            glyph: "download_for_offline"
            size: 32
            color: Theme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: L10n.tr("storage_used")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.fontCaption
                Accessible.ignored: true
            }
            Label {
                objectName: "storageUsedValue"
                Layout.fillWidth: true
                text: card.usedText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textOnSurface
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
        }
        Rectangle {
            implicitWidth: chipText.implicitWidth + 24
            implicitHeight: chipText.implicitHeight + 10
            radius: height / 2
            color: Theme.secondaryContainer
            Label {
                id: chipText
                objectName: "itemCountChip"
                anchors.centerIn: parent
                text: card.countText
                textFormat: Text.PlainText
                color: Theme.textOnSecondaryContainer
                font.pixelSize: Theme.fontLabel
                font.weight: Font.Medium
                Accessible.ignored: true
            }
        }
    }
}
