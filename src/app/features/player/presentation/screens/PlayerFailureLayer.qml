import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Velmo.Widgets

// Covers the whole player when playback has failed for good: what happened and the way out.
Rectangle {
    id: layer

    property string message: ""
    signal leave()

    color: "black"

    // Nothing below it takes a press while it is shown.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 720)
        spacing: 16

        IconImage {
            Layout.alignment: Qt.AlignHCenter
            width: 64
            height: 64
            // Qt converts the size to whole pixels; qmllint 6.4 takes the types as incompatible.
            sourceSize: Qt.size(64, 64) // qmllint disable type
            source: "qrc:/qt/qml/Velmo/Widgets/icons/error_outline.svg"
            color: Theme.destructiveAccent
            Accessible.ignored: true
        }
        Label {
            objectName: "failureHeading"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.tr("ups_something_wrong")
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            objectName: "failureMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: layer.message
            textFormat: Text.PlainText
            color: "#CCFFFFFF"
            font.pixelSize: Theme.fontBody
        }
        ActionButton {
            objectName: "returnButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            glyph: "arrow_back"
            text: L10n.tr("return_to_library")
            focusPolicy: Qt.NoFocus
            onClicked: layer.leave()
        }
    }
}
