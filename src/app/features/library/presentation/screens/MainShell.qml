import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library

// The screen of "/home": the narrow or the wide navigation shell around the app's top-level
// screens, and above it, while the screens read the offline catalogue, the offline banner.
Page {
    id: root
    objectName: "mainShell"

    property var routePage

    readonly property alias model: shellModel
    readonly property alias snackBars: snackBars

    background: Rectangle { color: Theme.background }

    MainShellModel {
        id: shellModel
        availableWidth: root.width
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: banner
            objectName: "offlineBanner"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            visible: shellModel.offline
            color: Theme.secondaryContainer

            Accessible.role: Accessible.AlertMessage
            Accessible.name: shellModel.bannerText

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 4
                spacing: 12
                VelmoIcon {
                    glyph: "cloud_off"
                    size: 20
                    color: Theme.textOnSecondaryContainer
                }
                Label {
                    objectName: "offlineBannerText"
                    Layout.fillWidth: true
                    text: shellModel.bannerText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textOnSecondaryContainer
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.ignored: true
                }
                IconActionButton {
                    objectName: "retryConnectionButton"
                    glyph: "refresh"
                    tip: L10n.tr("retry_connection")
                    iconColor: Theme.textOnSecondaryContainer
                    onClicked: shellModel.retryConnection()
                }
            }
        }

        Loader {
            id: shellLoader
            objectName: "navigationShell"
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
            sourceComponent: shellModel.tablet ? tabletShell : mobileShell
        }
    }

    Component {
        id: mobileShell
        MobileNavigationShell {
            libraries: shellModel.libraries
            settingsScreen: shellModel.settingsScreen
        }
    }
    Component {
        id: tabletShell
        TabletNavigationShell {
            libraries: shellModel.libraries
            settingsScreen: shellModel.settingsScreen
        }
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
        showsCardNotices: true
    }
}
