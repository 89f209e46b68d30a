import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// Placeholder: shows what the route built the screen with (library id, "✓" when its item came along).
PlaceholderScreen {
    id: root
    title: L10n.tr("library")

    readonly property var args: routePage ? routePage.payload : undefined

    Label {
        objectName: "routeArguments"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 + 24
        textFormat: Text.PlainText
        color: Theme.textOnSurfaceVariant
        text: root.args ? root.args.libraryId + (root.args.hasLibraryItem ? " · ✓" : "") : ""
    }
}
