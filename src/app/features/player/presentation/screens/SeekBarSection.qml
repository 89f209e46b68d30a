import QtQuick

// The position at the left and the duration at the right; no seeking. Screen readers skip it.
Item {
    id: section

    property string positionText: "0:00"
    property string durationText: "0:00"

    implicitHeight: positionLabel.implicitHeight
    Accessible.ignored: true

    Text {
        id: positionLabel
        objectName: "positionText"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: section.positionText
        textFormat: Text.PlainText
        color: "white"
        font.bold: true
        font.pixelSize: 16
        // Readable over a bright picture too.
        style: Text.Outline
        styleColor: "#80000000"
    }
    Text {
        objectName: "durationText"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: section.durationText
        textFormat: Text.PlainText
        color: "white"
        font.bold: true
        font.pixelSize: 16
        // Readable over a bright picture too.
        style: Text.Outline
        styleColor: "#80000000"
    }
}
