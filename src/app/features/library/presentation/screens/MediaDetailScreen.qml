import QtQuick
import Velmo.Widgets

PlaceholderScreen {
    title: L10n.tr("detail_title")
}
