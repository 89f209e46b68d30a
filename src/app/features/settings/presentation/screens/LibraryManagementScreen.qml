import QtQuick
import Velmo.Widgets

PlaceholderScreen {
    title: L10n.tr("manage_libraries")
}
