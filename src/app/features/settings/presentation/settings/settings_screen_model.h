#pragma once

#include "app/core/settings/settings_table.h"
#include "app/features/settings/presentation/settings/setting_options_model.h"
#include "platform/result/failure.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace velmo::settings {

class SettingsNotifier;

// What the settings screen shows and does: every setting of settings_table.h by its key, whether
// the active source can download, the developer-logging switch and the package's version. A flag
// travels as a boolean, an enumeration as its value, the controls time-out as seconds; the option
// models name them.
//
// Every change goes through its cell's operation and the controls follow the published state,
// so a write that fails leaves them as they were; the failure is told by changeFailed().
class SettingsScreenModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    // False until the settings snapshot is known.
    Q_PROPERTY(bool ready READ ready NOTIFY settingsChanged)
    // Every setting by its key ("pref_autoplay": true, "pref_theme_mode": 2, ...); the network
    // presets are read from the store whenever the snapshot changes. Until the snapshot is known
    // a flag reads false and any other setting -1.
    Q_PROPERTY(QVariantMap values READ values NOTIFY settingsChanged)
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
    QVariantMap values() const { return m_values; }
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

    // Stores the setting of that key: a flag's wanted value, a choice's value (an enumeration's
    // value, or seconds). A key of another kind, a read-only setting or a value the setting does
    // not take is ignored.
    Q_INVOKABLE void setFlag(const QString &key, bool value);
    Q_INVOKABLE void setChoice(const QString &key, int value);
    // A choice's value as it is now (a network preset read from the store), for a dialog about
    // to open; -1 without settings or for a key that is no choice.
    Q_INVOKABLE int currentChoice(const QString &key) const;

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
    void openPage(const QUrl &url);
    void push(const QString &location);
    // The notifier once the snapshot is known, else null.
    std::shared_ptr<SettingsNotifier> settingsNotifier() const;
    void change(QCoro::Task<Result<void>> task);
    // Awaits a change and tells its failure through `failed`, if the screen is still there.
    QCoro::Task<> report(QCoro::Task<Result<void>> change, void (SettingsScreenModel::*failed)(const QString &));

    std::optional<SettingsState> m_state;
    QVariantMap m_values;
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
