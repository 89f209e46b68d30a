import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Velmo.Widgets
import Velmo.Settings

// The settings: one scrolling list of sections (accessibility, downloads when the source can
// download, playback, appearance, the configured sources, legal pages, developer options), the
// sign-out button and the app's version. It keeps no state of its own: every control shows what
// the settings hold and asks its cell for a change: a switch sets the value it asks for, an entry
// opens the dialog of its choice; both name their setting by its key in settings_table.h. Tab and
// the arrow keys move between the rows.
Page {
    id: screen
    objectName: "settingsScreen"

    readonly property alias model: settingsModel
    readonly property alias snackBars: snackBars
    readonly property alias sources: sourceList
    // The stored values by table key (untyped, so that rows can look a key up by name).
    readonly property var values: settingsModel.values

    title: L10n.tr("settings")
    focus: true
    Accessible.name: title

    background: Rectangle { color: Theme.background }

    SettingsScreenModel {
        id: settingsModel
        onChangeFailed: (message) => snackBars.show(L10n.tr("setting_not_saved", [message]))
        onShareFailed: (message) => snackBars.show(L10n.tr("share_logs_failed", [message]))
        onLogoutFailed: (message) => snackBars.show(L10n.tr("logout_failed", [message]))
    }

    // Opens an option dialog: `options` a SettingOptionsModel, `current` the value to mark,
    // `onChosen(value)` runs with the row picked. Returns the dialog.
    function openOptions(title, options, current, onChosen) {
        const dialog = optionDialog.createObject(screen, { title: title, options: options, current: current }) as OptionDialog
        dialog.chosen.connect(onChosen)
        dialog.open()
        return dialog
    }

    // The option dialog of the choice stored under `key`, marking its value as it is now.
    function openChoice(title, options, key) {
        return openOptions(title, options, settingsModel.currentChoice(key),
                           (value) => settingsModel.setChoice(key, value))
    }

    function confirmLogout() {
        const dialog = logoutDialog.createObject(screen) as LogoutDialog
        dialog.confirmed.connect(() => settingsModel.logout())
        dialog.open()
        return dialog
    }

    Component {
        id: optionDialog
        OptionDialog {}
    }
    Component {
        id: logoutDialog
        LogoutDialog {}
    }

    header: Item {
        implicitHeight: 64
        HeadingLabel {
            objectName: "settingsTitle"
            anchors.verticalCenter: parent.verticalCenter
            x: column.x + 16
            text: L10n.tr("settings")
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            color: Theme.textOnSurface
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.outlineVariant
            visible: scroller.contentY > 0
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 16
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: screen.title }

        Column {
            id: column
            objectName: "settingsColumn"
            width: Math.min(720, scroller.width - 32)
            x: (scroller.width - width) / 2
            spacing: 0

            // The arrow keys step through the rows as Tab does.
            Keys.onUpPressed: (event) => screen._step(false, event)
            Keys.onDownPressed: (event) => screen._step(true, event)

            SettingsSectionHeader {
                width: parent.width
                text: L10n.tr("accessibility_header")
            }
            SettingsSwitchRow {
                objectName: "subtitleReadingRow"
                width: parent.width
                title: L10n.tr("tts_subtitle")
                hint: L10n.tr("tts_subtitle_hint")
                value: screen.values["pref_subtitle_reading"]
                onToggleRequested: (wanted) => settingsModel.setFlag("pref_subtitle_reading", wanted)
            }

            // Only for a source that can download.
            Column {
                objectName: "downloadsSection"
                width: parent.width
                visible: settingsModel.downloadsAvailable
                spacing: 0

                SettingsDivider { width: parent.width }
                SettingsSectionHeader {
                    width: parent.width
                    text: L10n.tr("downloads_header")
                }
                SettingsSwitchRow {
                    objectName: "wifiOnlyRow"
                    width: parent.width
                    title: L10n.tr("downloads_wifi_only")
                    hint: L10n.tr("downloads_wifi_only_hint")
                    value: screen.values["pref_downloads_wifi_only"]
                    onToggleRequested: (wanted) => settingsModel.setFlag("pref_downloads_wifi_only", wanted)
                }
                SettingsEntryRow {
                    objectName: "myDownloadsRow"
                    width: parent.width
                    title: L10n.tr("mis_descargas")
                    hint: L10n.tr("mis_descargas_hint")
                    onClicked: settingsModel.openDownloads()
                }
            }

            SettingsDivider { width: parent.width }
            SettingsSectionHeader {
                width: parent.width
                text: L10n.tr("playback_header")
            }
            SettingsSwitchRow {
                objectName: "autoPlayRow"
                width: parent.width
                title: L10n.tr("autoplay_next")
                hint: L10n.tr("autoplay_next_hint")
                value: screen.values["pref_autoplay"]
                onToggleRequested: (wanted) => settingsModel.setFlag("pref_autoplay", wanted)
            }
            SettingsSwitchRow {
                objectName: "hardwareAccelerationRow"
                width: parent.width
                title: L10n.tr("hardware_acceleration")
                hint: L10n.tr("hardware_acceleration_hint")
                value: screen.values["hardware_acceleration"]
                onToggleRequested: (wanted) => settingsModel.setFlag("hardware_acceleration", wanted)
            }
            SettingsEntryRow {
                objectName: "wifiQualityRow"
                width: parent.width
                title: L10n.tr("wifi_playback_quality")
                value: settingsModel.qualityOptions.textOf(screen.values["pref_wifi_playback_quality"])
                onClicked: screen.openChoice(L10n.tr("select_quality"), settingsModel.qualityOptions,
                                             "pref_wifi_playback_quality")
            }
            SettingsEntryRow {
                objectName: "mobileQualityRow"
                width: parent.width
                title: L10n.tr("mobile_playback_quality")
                value: settingsModel.qualityOptions.textOf(screen.values["pref_mobile_playback_quality"])
                onClicked: screen.openChoice(L10n.tr("select_quality"), settingsModel.qualityOptions,
                                             "pref_mobile_playback_quality")
            }
            SettingsEntryRow {
                objectName: "skipIntroRow"
                width: parent.width
                title: L10n.tr("skip_intro_mode")
                value: settingsModel.skipModeOptions.textOf(screen.values["pref_skip_intro_mode"])
                onClicked: screen.openChoice(L10n.tr("skip_intro_mode"), settingsModel.skipModeOptions,
                                             "pref_skip_intro_mode")
            }
            SettingsEntryRow {
                objectName: "codecRow"
                width: parent.width
                title: L10n.tr("transcoding_codec")
                value: settingsModel.codecOptions.textOf(screen.values["pref_transcoding_codec"])
                onClicked: screen.openChoice(L10n.tr("transcoding_codec"), settingsModel.codecOptions,
                                             "pref_transcoding_codec")
            }
            SettingsEntryRow {
                objectName: "controlsTimeoutRow"
                width: parent.width
                title: L10n.tr("hide_player_controls")
                value: settingsModel.timeoutOptions.textOf(screen.values["pref_player_controls_timeout"])
                onClicked: screen.openChoice(L10n.tr("hide_player_controls"), settingsModel.timeoutOptions,
                                             "pref_player_controls_timeout")
            }

            SettingsDivider { width: parent.width }
            SettingsSectionHeader {
                width: parent.width
                text: L10n.tr("appearance_header")
            }
            SettingsEntryRow {
                objectName: "manageLibrariesRow"
                width: parent.width
                title: L10n.tr("manage_libraries")
                hint: L10n.tr("manage_libraries_hint")
                onClicked: settingsModel.openLibraryManagement()
            }
            SettingsEntryRow {
                objectName: "themeRow"
                width: parent.width
                title: L10n.tr("theme")
                value: settingsModel.themeOptions.textOf(screen.values["pref_theme_mode"])
                onClicked: screen.openChoice(L10n.tr("select_theme"), settingsModel.themeOptions, "pref_theme_mode")
            }
            SettingsEntryRow {
                objectName: "layoutRow"
                width: parent.width
                title: L10n.tr("layout")
                value: settingsModel.layoutOptions.textOf(screen.values["pref_layout_mode"])
                onClicked: screen.openChoice(L10n.tr("select_layout"), settingsModel.layoutOptions, "pref_layout_mode")
            }

            SettingsDivider { width: parent.width }
            SettingsSectionHeader {
                width: parent.width
                bottomPadding: 12
                text: L10n.tr("account_header")
            }
            SourceListSection {
                id: sourceList
                width: parent.width
                snackBars: snackBars
                dialogParent: screen
            }

            SettingsDivider { width: parent.width; implicitHeight: 17 }
            SettingsSectionHeader {
                width: parent.width
                text: L10n.tr("legal_header")
            }
            SettingsEntryRow {
                objectName: "termsRow"
                width: parent.width
                title: L10n.tr("terms_of_service")
                onClicked: settingsModel.openTermsOfService()
            }
            SettingsEntryRow {
                objectName: "privacyRow"
                width: parent.width
                title: L10n.tr("privacy_policy")
                onClicked: settingsModel.openPrivacyPolicy()
            }

            SettingsDivider { width: parent.width }
            SettingsSectionHeader {
                width: parent.width
                text: L10n.tr("dev_options_header")
            }
            SettingsSwitchRow {
                objectName: "developerLogRow"
                width: parent.width
                title: L10n.tr("enable_logs")
                hint: L10n.tr("enable_logs_hint")
                value: settingsModel.developerLogging
                onToggleRequested: (wanted) => settingsModel.setDeveloperLogging(wanted)
            }
            SettingsEntryRow {
                objectName: "shareLogsRow"
                width: parent.width
                visible: settingsModel.developerLogging
                title: L10n.tr("share_logs")
                hint: L10n.tr("share_logs_hint")
                onClicked: settingsModel.shareLogs()
            }

            Item { width: 1; height: 24 }
            ActionButton {
                objectName: "logoutButton"
                x: 16
                width: parent.width - 32
                text: L10n.tr("logout")
                bold: true
                fillColor: Theme.errorContainer
                labelColor: Theme.textOnErrorContainer
                Accessible.description: L10n.tr("logout_confirmation_body")
                onClicked: screen.confirmLogout()
            }

            Item { width: 1; height: 24 }
            VersionFooter {
                width: parent.width
                versionText: settingsModel.versionText
                versionLabel: settingsModel.versionLabel
            }
        }
    }

    // Moves the keyboard focus to the next (or previous) control of the list.
    function _step(forward, event) {
        const window = screen.Window.window
        const from = window ? window.activeFocusItem : null
        if (!from)
            return
        const next = from.nextItemInFocusChain(forward)
        if (next && _inColumn(next)) {
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = true
        }
    }

    function _inColumn(item) {
        for (let p = item; p; p = p.parent) {
            if (p === column)
                return true
        }
        return false
    }

    // Keeps the control that gets the keyboard focus in sight.
    FocusInView {
        flickable: scroller
        content: column
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
    }
}
