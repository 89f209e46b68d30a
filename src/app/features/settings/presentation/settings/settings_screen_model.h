#pragma once

#include "app/core/settings/models/settings_state.h"
#include "app/features/settings/presentation/settings/setting_options_model.h"
#include "platform/result/failure.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>

#include <memory>
#include <optional>

namespace velmo::settings {

class SettingsNotifier;

// What the settings screen shows and does: every setting of the snapshot, the two network
// presets (read from the store whenever the snapshot changes), whether the active source can
// download, the developer-logging switch and the package's version. Enumerations travel as
// their stored positions, the controls time-out as seconds; the option models name them.
//
// Every change goes through its cell's operation and the controls follow the published state,
// so a write that fails leaves them as they were; the failure is told by changeFailed().
class SettingsScreenModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    // False until the settings snapshot is known.
    Q_PROPERTY(bool ready READ ready NOTIFY settingsChanged)
    Q_PROPERTY(bool subtitleReading READ subtitleReading NOTIFY settingsChanged)
    Q_PROPERTY(bool downloadsWifiOnly READ downloadsWifiOnly NOTIFY settingsChanged)
    Q_PROPERTY(bool autoPlayNext READ autoPlayNext NOTIFY settingsChanged)
    Q_PROPERTY(bool hardwareAcceleration READ hardwareAcceleration NOTIFY settingsChanged)
    Q_PROPERTY(int wifiQuality READ wifiQuality NOTIFY settingsChanged)
    Q_PROPERTY(int mobileQuality READ mobileQuality NOTIFY settingsChanged)
    Q_PROPERTY(int skipIntroMode READ skipIntroMode NOTIFY settingsChanged)
    Q_PROPERTY(int transcodingCodec READ transcodingCodec NOTIFY settingsChanged)
    Q_PROPERTY(int playerControlsTimeout READ playerControlsTimeout NOTIFY settingsChanged)
    Q_PROPERTY(int themeMode READ themeMode NOTIFY settingsChanged)
    Q_PROPERTY(int layoutMode READ layoutMode NOTIFY settingsChanged)
    // The active source's catalogue is known and can download.
    Q_PROPERTY(bool downloadsAvailable READ downloadsAvailable NOTIFY downloadsAvailableChanged)
    // Off while the logging service has no value.
    Q_PROPERTY(bool developerLogging READ developerLogging NOTIFY developerLoggingChanged)
    // "Korvel Velmo v<version> (<build>)" and its spoken form; empty while unknown.
    Q_PROPERTY(QString versionText READ versionText NOTIFY versionChanged)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY versionChanged)
    Q_PROPERTY(velmo::settings::SettingOptionsModel *qualityOptions READ qualityOptions CONSTANT)
    Q_PROPERTY(velmo::settings::SettingOptionsModel *skipModeOptions READ skipModeOptions CONSTANT)
    Q_PROPERTY(velmo::settings::SettingOptionsModel *codecOptions READ codecOptions CONSTANT)
    Q_PROPERTY(velmo::settings::SettingOptionsModel *timeoutOptions READ timeoutOptions CONSTANT)
    Q_PROPERTY(velmo::settings::SettingOptionsModel *themeOptions READ themeOptions CONSTANT)
    Q_PROPERTY(velmo::settings::SettingOptionsModel *layoutOptions READ layoutOptions CONSTANT)

public:
    explicit SettingsScreenModel(QObject *parent = nullptr);

    bool ready() const { return m_state.has_value(); }
    bool subtitleReading() const;
    bool downloadsWifiOnly() const;
    bool autoPlayNext() const;
    bool hardwareAcceleration() const;
    int wifiQuality() const { return m_wifiQuality; }
    int mobileQuality() const { return m_mobileQuality; }
    int skipIntroMode() const;
    int transcodingCodec() const;
    int playerControlsTimeout() const;
    int themeMode() const;
    int layoutMode() const;
    bool downloadsAvailable() const { return m_downloadsAvailable; }
    bool developerLogging() const { return m_developerLogging; }
    QString versionText() const { return m_versionText; }
    QString versionLabel() const { return m_versionLabel; }
    SettingOptionsModel *qualityOptions() { return &m_qualityOptions; }
    SettingOptionsModel *skipModeOptions() { return &m_skipModeOptions; }
    SettingOptionsModel *codecOptions() { return &m_codecOptions; }
    SettingOptionsModel *timeoutOptions() { return &m_timeoutOptions; }
    SettingOptionsModel *themeOptions() { return &m_themeOptions; }
    SettingOptionsModel *layoutOptions() { return &m_layoutOptions; }

    // The toggles negate the stored value, whatever the switch shows.
    Q_INVOKABLE void toggleSubtitleReading();
    Q_INVOKABLE void toggleAutoPlay();
    Q_INVOKABLE void toggleHardwareAcceleration();
    Q_INVOKABLE void setDownloadsWifiOnly(bool wifiOnly);
    // Positions of the enumerations; a position out of range is ignored.
    Q_INVOKABLE void setWifiQuality(int position);
    Q_INVOKABLE void setMobileQuality(int position);
    Q_INVOKABLE void setSkipIntroMode(int position);
    Q_INVOKABLE void setTranscodingCodec(int position);
    Q_INVOKABLE void setPlayerControlsTimeout(int seconds);
    Q_INVOKABLE void setThemeMode(int position);
    Q_INVOKABLE void setLayoutMode(int position);
    // The stored presets as they are now, for a dialog about to open; -1 without settings.
    Q_INVOKABLE int currentWifiQuality() const;
    Q_INVOKABLE int currentMobileQuality() const;

    Q_INVOKABLE void setDeveloperLogging(bool enabled);
    // Hands the developer log to the share facility; a failure is told by shareFailed().
    Q_INVOKABLE void shareLogs();

    // Opens the page with the system's handler when it has one; otherwise nothing happens.
    Q_INVOKABLE void openTermsOfService();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openDownloads();
    Q_INVOKABLE void openLibraryManagement();

    // Signs out; the router then shows the sign-in screen. A failure is told by logoutFailed().
    Q_INVOKABLE void logout();

Q_SIGNALS:
    void settingsChanged();
    void downloadsAvailableChanged();
    void developerLoggingChanged();
    void versionChanged();
    // `message` says why (redacted).
    void changeFailed(const QString &message);
    void shareFailed(const QString &message);
    void logoutFailed(const QString &message);

protected:
    void start() override;

private:
    void onSettings(const SettingsState &state);
    void readNetworkPresets();
    void openPage(const QUrl &url);
    void push(const QString &location);
    // The notifier once the snapshot is known, else null.
    std::shared_ptr<SettingsNotifier> settingsNotifier() const;
    void change(QCoro::Task<Result<void>> task);
    // Awaits a change and tells its failure through `failed`, if the screen is still there.
    QCoro::Task<> report(QCoro::Task<Result<void>> change, void (SettingsScreenModel::*failed)(const QString &));

    std::optional<SettingsState> m_state;
    int m_wifiQuality = -1;
    int m_mobileQuality = -1;
    bool m_downloadsAvailable = false;
    bool m_developerLogging = false;
    QString m_versionText;
    QString m_versionLabel;
    SettingOptionsModel m_qualityOptions;
    SettingOptionsModel m_skipModeOptions;
    SettingOptionsModel m_codecOptions;
    SettingOptionsModel m_timeoutOptions;
    SettingOptionsModel m_themeOptions;
    SettingOptionsModel m_layoutOptions;
};

} // namespace velmo::settings
