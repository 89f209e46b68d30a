import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// Placeholder: the files of a source that browses directories, from `rootId`.
PlaceholderScreen {
    id: root
    objectName: "fileExplorerScreen"

    property string rootId: ""
    property string folderTitle: ""

    title: root.folderTitle

    Label {
        objectName: "fileExplorerRoot"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 + 24
        textFormat: Text.PlainText
        color: Theme.textOnSurfaceVariant
        text: root.rootId
    }
}
