/*
 * Feeds the settings screen from four watched providers and sends its changes back through their
 * notifiers. start() subscribes, and each callback copies what the screen needs into members and
 * emits a signal: the settings callback on every snapshot, the other three only when something
 * differs. Writes never touch those members. setFlag() and setChoice() find the setting by its key
 * and start the notifier's write, and the new value comes back through onSettings(). The tasks
 * started here run through report(), which turns a failure into a log line and a signal.
 */
#include "app/features/settings/presentation/settings/settings_screen_model.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/device/package_info_provider.h"
#include "app/core/logging/logger_service.h"
#include "app/core/platform/url_opener.h"
#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/features/settings/presentation/settings/legal_pages.h"
#include "app/features/settings/presentation/settings/setting_texts.h"
#include "platform/logging/log_category.h"
#include "platform/security/redactor.h"

#include <QPointer>

#include <span>

namespace velmo::settings {

namespace {

const LogCategory kLog{QStringLiteral("Settings")};

// The values of an enumeration's choices, in their order.
template <class T, std::size_t N>
QList<int> valuesOf(const std::array<T, N> &values)
{
    QList<int> numbers;
    for (const T value : values)
        numbers.append(static_cast<int>(value));
    return numbers;
}

// The value among `values` whose number is `number`, or none.
template <class T>
std::optional<T> valueNumbered(std::span<const T> values, int number)
{
    // Compared one by one instead of cast back, so a number outside the list gives none rather
    // than an enumeration value that does not exist.
    for (const T value : values) {
        if (static_cast<int>(value) == number)
            return value;
    }
    return std::nullopt;
}

// Adapts a text function for T to plain numbers, which is what the option models hold. A number
// that is not among the values gives an empty text.
template <class T, std::size_t N, class Describe>
std::function<QString(int)> describeEach(const std::array<T, N> &values, Describe describe)
{
    // The array is captured by value, because the function is kept by an option model long after
    // this call.
    return [values, describe](int number) {
        const auto value = valueNumbered(std::span<const T>(values), number);
        return value ? describe(*value) : QString();
    };
}

// The value a choice of `number` stands for: an enumeration's value, or a number in range.
// A flag is no choice.
template <class T>
std::optional<T> choiceOf(const Setting<T> &setting, int number)
{
    // Decided at compile time, as the visitors are instantiated for every type of setting. An
    // enumeration is checked against the setting's own list and an int by its accepts().
    if constexpr (std::is_enum_v<T>)
        return valueNumbered(setting.values, number);
    else if constexpr (std::is_same_v<T, int>)
        return setting.accepts(number) ? std::optional<int>(number) : std::nullopt;
    else
        return std::nullopt;
}

// What the screen shows of every setting before the snapshot is known.
QVariantMap unknownValues()
{
    QVariantMap values;
    forEachSetting([&values](const auto &setting) {
        const bool isFlag = std::is_same_v<SettingType<decltype(setting)>, bool>;
        // -1 and not 0 for a choice: for the time-out, 0 is a real value that means never to hide.
        values.insert(setting.key.toString(), isFlag ? QVariant(false) : QVariant(-1));
    });
    return values;
}

QList<int> timeoutChoices()
{
    return QList<int>(kControlsTimeoutChoices.begin(), kControlsTimeoutChoices.end());
}

using RepositoryValue = state::AsyncValue<std::shared_ptr<catalog::IMediaRepository>>;

} // namespace

// The placeholders go in at once, so a binding to any key finds an entry before start() has run.
// Each option model gets its numbers in table order and the function that names them.
SettingsScreenModel::SettingsScreenModel(QObject *parent)
    : state::ViewModel(parent), m_values(unknownValues()),
      m_qualityOptions(valuesOf(kAllQualityProfiles), describeEach(kAllQualityProfiles, &qualityText), this),
      m_skipModeOptions(valuesOf(kAllSkipModes), describeEach(kAllSkipModes, &skipModeText), this),
      m_codecOptions(valuesOf(kAllTranscodingCodecs), describeEach(kAllTranscodingCodecs, &codecText), this),
      m_timeoutOptions(timeoutChoices(), &controlsTimeoutText, this),
      m_themeOptions(valuesOf(kAllThemeModes), describeEach(kAllThemeModes, &themeModeText), this),
      m_layoutOptions(valuesOf(kAllAppLayoutModes), describeEach(kAllAppLayoutModes, &layoutModeText), this)
{}

void SettingsScreenModel::start()
{
    watch(settingsProvider, [this](const SettingsState &state) { onSettings(state); });
    watch(catalog::mediaRepositoryProvider, [this](const RepositoryValue &v) {
        // Only a catalogue that is there now: not while it loads for another source, nor after a failure.
        const auto *repository = v.form() == RepositoryValue::Form::Data ? v.value() : nullptr;
        // The value is itself a shared pointer, so both the pointer to it and the pointer it holds
        // are checked before the capabilities are read.
        const bool available = repository && *repository && (*repository)->capabilities().supportsDownloads;
        if (available == m_downloadsAvailable)
            return;
        m_downloadsAvailable = available;
        Q_EMIT downloadsAvailableChanged();
    });
    watch(core::loggerServiceProvider, [this](const state::AsyncValue<bool> &v) {
        // The first test asks whether there is a value and the second reads it; no value and a
        // stored false both count as off.
        const bool enabled = v.value() && *v.value();
        if (enabled == m_developerLogging)
            return;
        m_developerLogging = enabled;
        Q_EMIT developerLoggingChanged();
    });
    watch(core::packageInfoProvider, [this](const state::AsyncValue<core::PackageInfo> &v) {
        QString text;
        QString label;
        // A value that comes along with an error is not used, and both texts end up empty. Version
        // "1.0.10" with build number "7" gives a text ending in "v1.0.10 (7)".
        if (const auto *info = v.value(); info && !v.isError()) {
            text = QStringLiteral("Korvel Velmo v") + info->version + QStringLiteral(" (") + info->buildNumber
                + QLatin1Char(')');
            label = versionLabelText(info->version);
        }
        if (text == m_versionText && label == m_versionLabel)
            return;
        m_versionText = text;
        m_versionLabel = label;
        Q_EMIT versionChanged();
    });
}

void SettingsScreenModel::onSettings(const SettingsState &state)
{
    // Has to come first: settingsNotifier() gives null while m_state is empty, and the loop below
    // uses the notifier without a check.
    m_state = state;
    const auto notifier = settingsNotifier();
    forEachSetting([&](const auto &setting) {
        // A setting with a field is read from the snapshot through its member pointer; one
        // without, such as a network preset, is asked of the notifier.
        const auto value = setting.field ? state.*setting.field : notifier->value(setting);
        m_values.insert(setting.key.toString(), QVariant::fromValue(value));
    });
    Q_EMIT settingsChanged();
}

int SettingsScreenModel::currentChoice(const QString &key) const
{
    int current = -1;
    // Asked of the notifier and not of m_values, whose network presets are only as fresh as the
    // last snapshot.
    const auto notifier = settingsNotifier();
    visitSetting(key, [&](const auto &setting) {
        // Flags are left out at compile time, so a flag's key keeps the -1 set above.
        if constexpr (!std::is_same_v<SettingType<decltype(setting)>, bool>) {
            if (notifier)
                current = static_cast<int>(notifier->value(setting));
        }
    });
    return current;
}

QCoro::Task<> SettingsScreenModel::report(QCoro::Task<Result<void>> change,
                                          void (SettingsScreenModel::*failed)(const QString &))
{
    // The screen may be destroyed while the change runs, so the guard is taken before the wait and
    // tested before any member is used.
    QPointer<SettingsScreenModel> self(this);
    const auto done = co_await change;
    if (done || !self)
        co_return;
    // Redacted once, ahead of both the log and the signal.
    const QString message = security::redact(done.error().message());
    kLog.warning(QStringLiteral("A change was not made: ") + message);
    // The signal is called through a member pointer, which lets one coroutine serve changeFailed,
    // shareFailed and logoutFailed.
    Q_EMIT(self->*failed)(message);
}

std::shared_ptr<SettingsNotifier> SettingsScreenModel::settingsNotifier() const
{
    // The test of m_state also holds back writes: before the first snapshot setFlag(), setChoice()
    // and logout() do nothing.
    return container() && m_state ? container()->read(settingsProvider.notifier()) : nullptr;
}

void SettingsScreenModel::change(QCoro::Task<Result<void>> task)
{
    // The returned task is dropped on purpose; a QCoro coroutine starts at once and runs on
    // without it.
    report(std::move(task), &SettingsScreenModel::changeFailed);
}

void SettingsScreenModel::setFlag(const QString &key, bool value)
{
    const auto current = settingsNotifier();
    if (!current)
        return;
    // Tells only whether the key exists. A key of another type or a read-only setting is found but
    // not written, and no warning is logged.
    const bool known = visitSetting(key, [&](const auto &setting) {
        if constexpr (std::is_same_v<SettingType<decltype(setting)>, bool>) {
            if (setting.writable)
                change(current->write(setting, value));
        }
    });
    if (!known)
        kLog.warning(QStringLiteral("No setting is stored under ") + key);
}

void SettingsScreenModel::setChoice(const QString &key, int value)
{
    const auto current = settingsNotifier();
    if (!current)
        return;
    const bool known = visitSetting(key, [&](const auto &setting) {
        // For example, 99 for an enumeration without that value gives no choice, so no write is
        // started.
        if (const auto chosen = choiceOf(setting, value); chosen && setting.writable)
            change(current->write(setting, *chosen));
    });
    if (!known)
        kLog.warning(QStringLiteral("No setting is stored under ") + key);
}

void SettingsScreenModel::setDeveloperLogging(bool enabled)
{
    // Needs the container alone, not the settings snapshot, since the switch belongs to the
    // logging service.
    if (container())
        change(container()->read(core::loggerServiceProvider.notifier())->toggleLogging(enabled));
}

void SettingsScreenModel::shareLogs()
{
    if (!container())
        return;
    report(container()->read(core::loggerServiceProvider.notifier())->shareLogs(), &SettingsScreenModel::shareFailed);
}

void SettingsScreenModel::openPage(const QUrl &url)
{
    if (!container())
        return;
    const auto opener = container()->read(core::urlOpenerProvider);
    // open() is tried only when canOpen() agrees. Either refusal ends in this warning, and the
    // screen gets no signal.
    if (!opener->canOpen(url) || !opener->open(url))
        kLog.warning(QStringLiteral("Could not open ") + url.toString());
}

void SettingsScreenModel::openTermsOfService()
{
    openPage(termsOfServiceUrl());
}

void SettingsScreenModel::openPrivacyPolicy()
{
    openPage(privacyPolicyUrl());
}

void SettingsScreenModel::push(const QString &location)
{
    if (container())
        container()->read(core::routerProvider)->push(location);
}

void SettingsScreenModel::openDownloads()
{
    push(core::routes::downloads);
}

void SettingsScreenModel::openLibraryManagement()
{
    push(core::routes::manageLibraries);
}

void SettingsScreenModel::logout()
{
    const auto current = settingsNotifier();
    if (!current)
        return;
    kLog.info(QStringLiteral("Signing out"));
    report(current->logout(), &SettingsScreenModel::logoutFailed);
}

} // namespace velmo::settings
