import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Downloads

// The line under a running transfer that names its phase or its speed and, with showBytes, a
// second line with the bytes received. Fed from a record's fields (a list row's roles, a view
// model's properties):
//
//   DownloadActivityLabel { activity: model.activity; bytesPerSecond: model.bytesPerSecond
//                           downloadedBytes: model.downloadedBytes; totalBytes: model.totalBytes; showBytes: true }
ColumnLayout {
    id: label

    // The record's DownloadActivity by name, "" for none.
    property string activity: ""
    property real bytesPerSecond: 0
    property real downloadedBytes: 0
    property real totalBytes: 0
    property bool showBytes: false
    property color color: Theme.textOnSurfaceVariant
    property int pixelSize: Theme.fontCaption

    readonly property string phaseText: DownloadTexts.activityLine(label.activity, label.bytesPerSecond)
    readonly property string bytesText: label.showBytes ? DownloadTexts.bytesLine(label.downloadedBytes, label.totalBytes) : ""
    // Both lines as one text, for a control that names itself by them.
    readonly property string text: label.bytesText === "" ? label.phaseText : label.phaseText + ", " + label.bytesText

    spacing: 2

    Label {
        objectName: "activityPhase"
        Layout.fillWidth: true
        text: label.phaseText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: label.color
        font.pixelSize: label.pixelSize
        Accessible.ignored: true
    }
    Label {
        objectName: "activityBytes"
        Layout.fillWidth: true
        visible: label.bytesText !== ""
        text: label.bytesText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: label.color
        font.pixelSize: label.pixelSize
        Accessible.ignored: true
    }
}
