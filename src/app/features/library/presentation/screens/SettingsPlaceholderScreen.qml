import QtQuick
import Velmo.Widgets

// The settings destination until the app has its settings screen.
PlaceholderScreen {
    title: L10n.tr("settings")
}
