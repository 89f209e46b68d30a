#include "app/features/settings/presentation/settings/settings_screen_model.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/device/package_info_provider.h"
#include "app/core/logging/logger_service.h"
#include "app/core/platform/url_opener.h"
#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/features/settings/presentation/settings/legal_pages.h"
#include "app/features/settings/presentation/settings/setting_texts.h"
#include "platform/logging/logger.h"
#include "platform/security/redactor.h"

#include <QPointer>

namespace velmo::settings {

namespace {

const QString kTag = QStringLiteral("[Settings] ");

// The positions 0 .. N-1 of an enumeration's values.
template <std::size_t N, class T>
QList<int> positionsOf(const std::array<T, N> &)
{
    QList<int> positions;
    for (std::size_t i = 0; i < N; ++i)
        positions.append(int(i));
    return positions;
}

// The value at a position, or none.
template <std::size_t N, class T>
std::optional<T> valueAt(const std::array<T, N> &values, int position)
{
    if (position < 0 || position >= int(N))
        return std::nullopt;
    return values[std::size_t(position)];
}

template <std::size_t N, class T, class Describe>
std::function<QString(int)> describeByPosition(const std::array<T, N> &values, Describe describe)
{
    return [values, describe](int position) {
        const auto value = valueAt(values, position);
        return value ? describe(*value) : QString();
    };
}

QList<int> timeoutChoices()
{
    return QList<int>(kControlsTimeoutChoices.begin(), kControlsTimeoutChoices.end());
}

using RepositoryValue = state::AsyncValue<std::shared_ptr<catalog::IMediaRepository>>;

} // namespace

SettingsScreenModel::SettingsScreenModel(QObject *parent)
    : state::ViewModel(parent),
      m_qualityOptions(positionsOf(kAllQualityProfiles), describeByPosition(kAllQualityProfiles, &qualityText), this),
      m_skipModeOptions(positionsOf(kAllSkipModes), describeByPosition(kAllSkipModes, &skipModeText), this),
      m_codecOptions(positionsOf(kAllTranscodingCodecs), describeByPosition(kAllTranscodingCodecs, &codecText), this),
      m_timeoutOptions(timeoutChoices(), &controlsTimeoutText, this),
      m_themeOptions(positionsOf(kAllThemeModes), describeByPosition(kAllThemeModes, &themeModeText), this),
      m_layoutOptions(positionsOf(kAllAppLayoutModes), describeByPosition(kAllAppLayoutModes, &layoutModeText), this)
{
}

void SettingsScreenModel::start()
{
    watch(settingsProvider, [this](const SettingsState &state) { onSettings(state); });
    watch(catalog::mediaRepositoryProvider, [this](const RepositoryValue &v) {
        // Only a catalogue that is there now: not while it loads for another source, nor after a failure.
        const auto *repository = v.form() == RepositoryValue::Form::Data ? v.value() : nullptr;
        const bool available = repository && *repository && (*repository)->capabilities().supportsDownloads;
        if (available == m_downloadsAvailable)
            return;
        m_downloadsAvailable = available;
        Q_EMIT downloadsAvailableChanged();
    });
    watch(core::loggerServiceProvider, [this](const state::AsyncValue<bool> &v) {
        const bool enabled = v.value() && *v.value();
        if (enabled == m_developerLogging)
            return;
        m_developerLogging = enabled;
        Q_EMIT developerLoggingChanged();
    });
    watch(core::packageInfoProvider, [this](const state::AsyncValue<core::PackageInfo> &v) {
        QString text;
        QString label;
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
    m_state = state;
    readNetworkPresets();
    Q_EMIT settingsChanged();
}

void SettingsScreenModel::readNetworkPresets()
{
    m_wifiQuality = currentWifiQuality();
    m_mobileQuality = currentMobileQuality();
}

bool SettingsScreenModel::subtitleReading() const
{
    return m_state && m_state->enableSubtitleReading;
}

bool SettingsScreenModel::downloadsWifiOnly() const
{
    return m_state && m_state->downloadsWifiOnly;
}

bool SettingsScreenModel::autoPlayNext() const
{
    return m_state && m_state->autoPlayNextEpisode;
}

bool SettingsScreenModel::hardwareAcceleration() const
{
    return m_state && m_state->enableHardwareAcceleration;
}

int SettingsScreenModel::skipIntroMode() const
{
    return m_state ? position(m_state->skipIntroMode) : -1;
}

int SettingsScreenModel::transcodingCodec() const
{
    return m_state ? position(m_state->preferredTranscodingCodec) : -1;
}

int SettingsScreenModel::playerControlsTimeout() const
{
    return m_state ? m_state->playerControlsTimeout : -1;
}

int SettingsScreenModel::themeMode() const
{
    return m_state ? position(m_state->themeMode) : -1;
}

int SettingsScreenModel::layoutMode() const
{
    return m_state ? position(m_state->layoutMode) : -1;
}

int SettingsScreenModel::currentWifiQuality() const
{
    const auto current = settingsNotifier();
    return current ? position(current->wifiPlaybackQuality()) : -1;
}

int SettingsScreenModel::currentMobileQuality() const
{
    const auto current = settingsNotifier();
    return current ? position(current->mobilePlaybackQuality()) : -1;
}

QCoro::Task<> SettingsScreenModel::report(QCoro::Task<Result<void>> change,
                                          void (SettingsScreenModel::*failed)(const QString &))
{
    QPointer<SettingsScreenModel> self(this);
    const auto done = co_await change;
    if (done || !self)
        co_return;
    const QString message = security::redact(done.error().message());
    logger().warning(kTag + QStringLiteral("A change was not made: ") + message);
    Q_EMIT(self->*failed)(message);
}

std::shared_ptr<SettingsNotifier> SettingsScreenModel::settingsNotifier() const
{
    return container() && m_state ? container()->read(settingsProvider.notifier()) : nullptr;
}

void SettingsScreenModel::change(QCoro::Task<Result<void>> task)
{
    report(std::move(task), &SettingsScreenModel::changeFailed);
}

void SettingsScreenModel::toggleSubtitleReading()
{
    if (const auto current = settingsNotifier())
        change(current->toggleSubtitleReading());
}

void SettingsScreenModel::toggleAutoPlay()
{
    if (const auto current = settingsNotifier())
        change(current->toggleAutoPlay());
}

void SettingsScreenModel::toggleHardwareAcceleration()
{
    if (const auto current = settingsNotifier())
        change(current->toggleHardwareAcceleration());
}

void SettingsScreenModel::setDownloadsWifiOnly(bool wifiOnly)
{
    if (const auto current = settingsNotifier())
        change(current->setDownloadsWifiOnly(wifiOnly));
}

void SettingsScreenModel::setWifiQuality(int position)
{
    const auto profile = valueAt(kAllQualityProfiles, position);
    if (const auto current = settingsNotifier(); current && profile)
        change(current->setWifiPlaybackQuality(*profile));
}

void SettingsScreenModel::setMobileQuality(int position)
{
    const auto profile = valueAt(kAllQualityProfiles, position);
    if (const auto current = settingsNotifier(); current && profile)
        change(current->setMobilePlaybackQuality(*profile));
}

void SettingsScreenModel::setSkipIntroMode(int position)
{
    const auto mode = valueAt(kAllSkipModes, position);
    if (const auto current = settingsNotifier(); current && mode)
        change(current->setSkipIntroMode(*mode));
}

void SettingsScreenModel::setTranscodingCodec(int position)
{
    const auto codec = valueAt(kAllTranscodingCodecs, position);
    if (const auto current = settingsNotifier(); current && codec)
        change(current->setTranscodingCodec(*codec));
}

void SettingsScreenModel::setPlayerControlsTimeout(int seconds)
{
    if (const auto current = settingsNotifier(); current && seconds >= 0)
        change(current->setPlayerControlsTimeout(seconds));
}

void SettingsScreenModel::setThemeMode(int position)
{
    const auto mode = valueAt(kAllThemeModes, position);
    if (const auto current = settingsNotifier(); current && mode)
        change(current->setThemeMode(*mode));
}

void SettingsScreenModel::setLayoutMode(int position)
{
    const auto mode = valueAt(kAllAppLayoutModes, position);
    if (const auto current = settingsNotifier(); current && mode)
        change(current->setLayoutMode(*mode));
}

void SettingsScreenModel::setDeveloperLogging(bool enabled)
{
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
    if (!opener->canOpen(url) || !opener->open(url))
        logger().warning(kTag + QStringLiteral("Could not open ") + url.toString());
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
    logger().info(kTag + QStringLiteral("Signing out"));
    report(current->logout(), &SettingsScreenModel::logoutFailed);
}

} // namespace velmo::settings
