import QtQuick
import Velmo.Widgets

// Placeholder: the search destination of the shells.
PlaceholderScreen {
    objectName: "searchScreen"
    title: L10n.tr("search")
}
