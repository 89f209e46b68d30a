#include "video_player_screen_model.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/connectivity/wifi_rule.h"
#include "app/core/downloads/download_status_provider.h"
#include "app/core/library/library_providers.h"
#include "app/core/media/download_item.h"
#include "app/core/permissions/permission_service.h"
#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/features/player/presentation/providers/player_controller.h"
#include "app/features/player/presentation/screens/screen_wake_lock_provider.h"
#include "app/shared/widgets/app_notices.h"
#include "app/shared/widgets/l10n.h"
#include "platform/logging/log_category.h"
#include "platform/router/router.h"
#include "platform/security/redactor.h"

#include <QFileInfo>
#include <QTimer>

namespace velmo::player {

namespace {

using settings::QualityProfile;
using ItemValue = state::AsyncValue<media::MediaItem>;
using HandlerValue = state::AsyncValue<std::shared_ptr<VelmoAudioHandler>>;

const LogCategory kLog{QStringLiteral("PlayerUI")};

QString translated(const QString &key, const QStringList &args = {})
{
    const auto translator = L10n::translator();
    return translator ? translator->tr(key, args) : key;
}

// The route's download record as an item, without asking the catalogue: its stored item JSON, or
// the record's own fields when it has none (or the JSON cannot be read).
media::MediaItem itemOfDownload(const media::DownloadItem &record)
{
    if (record.mediaItemJson) {
        try {
            return media::MediaItem::fromJson(*record.mediaItemJson);
        } catch (...) {
            kLog.warning(QStringLiteral("The stored item of a download cannot be read: ") +
                             describeException(std::current_exception()));
        }
    }
    media::MediaItem item;
    item.id = record.mediaItemId;
    item.name = record.title;
    item.seriesId = record.seriesId;
    item.seriesName = record.seriesName;
    return item;
}

std::optional<qint64> storedRunTimeTicks(const media::DownloadItem &record)
{
    if (!record.mediaItemJson)
        return std::nullopt;
    try {
        return media::MediaItem::fromJson(*record.mediaItemJson).runTimeTicks;
    } catch (...) {
        return std::nullopt;
    }
}

QString indexText(const std::optional<qint64> &index)
{
    return index ? QString::number(*index) : QStringLiteral("none");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Runs a controller request that nobody waits for; what it throws is logged.
QCoro::Task<> runUnawaited(QCoro::Task<> request, QString what)
{
    try {
        co_await request;
    } catch (...) {
        kLog.warning(what + QStringLiteral(" failed: ") +
                         security::redact(describeException(std::current_exception())));
    }
}

} // namespace

VideoPlayerScreenModel::VideoPlayerScreenModel(QObject *parent)
    : state::ViewModel(parent), m_promptRows(std::make_unique<PlayerChoiceListModel>())
{
    QList<PlayerChoiceListModel::Row> rows;
    for (const auto preset : kPickablePresets)
        rows.push_back({settings::label(preset), false});
    m_promptRows->setRows(std::move(rows));
}

VideoPlayerScreenModel::~VideoPlayerScreenModel()
{
    if (m_wakeLock)
        m_wakeLock->setEnabled(false);
    m_hideTimer.reset();
    QObject::disconnect(m_connectivitySubscription);
    // Questions still open end unanswered; their coroutines see the screen gone.
    if (m_promptAnswer)
        m_promptAnswer->complete(-1);
    if (m_offerAnswer)
        m_offerAnswer->complete(false);
}

QObject *VideoPlayerScreenModel::routePage() const
{
    return m_routePage;
}

void VideoPlayerScreenModel::setRoutePage(QObject *page)
{
    auto *routePage = qobject_cast<router::RoutePage *>(page);
    if (m_routePage || !routePage)
        return;
    m_routePage = routePage;
    followRouteClosing(routePage);
    if (const auto *args = routePage->payloadAs<core::PlayerRouteArgs>()) {
        m_args = *args;
    } else {
        m_args.itemId = routePage->param(QStringLiteral("itemId"));
        m_args.extraError = routePage->buildError();
    }
    Q_EMIT routePageChanged();
    if (container())
        watchItem();
}

QCoro::Task<> VideoPlayerScreenModel::followRouteClosing(QPointer<router::RoutePage> page)
{
    QPointer<VideoPlayerScreenModel> self(this);
    auto closing = page->whenClosed();
    co_await closing;
    if (self)
        m_routeClosed = true;
}

bool VideoPlayerScreenModel::isOpen() const
{
    return !m_routeClosed;
}

void VideoPlayerScreenModel::start()
{
    auto *c = container();
    kLog.info(QStringLiteral("Screen initialized for item: ") + m_args.itemId);
    m_wakeLock = c->read(screenWakeLockProvider);
    if (m_wakeLock)
        m_wakeLock->setEnabled(true);
    if (const auto monitor = c->read(core::connectivityMonitorProvider)) {
        m_connectivitySubscription = connect(monitor.get(), &connectivity::IConnectivityMonitor::connectionsChanged,
                                             this, &VideoPlayerScreenModel::onConnectivityChanged);
    }
    watch(audioHandlerProvider, [this](const HandlerValue &) { Q_EMIT engineChanged(); });
    watch(playerControllerProvider, [this](const PlayerState &next) { onPlayerState(next); });
    try {
        watch(settings::settingsProvider, [this](const settings::SettingsState &s) {
            if (m_enableSubtitleReading == s.enableSubtitleReading)
                return;
            m_enableSubtitleReading = s.enableSubtitleReading;
            updateSubtitleLiveText();
        });
    } catch (...) {
        kLog.warning(QStringLiteral("The settings are not available: ") +
                         describeException(std::current_exception()));
    }
    if (m_routePage)
        watchItem();
}

void VideoPlayerScreenModel::watchItem()
{
    if (!m_args.extraError.isEmpty()) {
        // Nothing can be played from this route: the failure layer says why.
        kLog.warning(m_args.extraError);
        m_status = Status::Ready;
        Q_EMIT itemChanged();
        Q_EMIT failureChanged();
        return;
    }
    if (m_args.offlineDownload) {
        setItem(itemOfDownload(*m_args.offlineDownload));
        return;
    }
    watch(library::itemDetailProvider(m_args.itemId), [this](const ItemValue &v) {
        if (v.isError()) {
            setFailed(security::redact(v.error()->message()));
        } else if (const auto *item = v.value()) {
            setItem(*item);
        } else if (m_status != Status::Ready) {
            m_status = Status::Loading;
            Q_EMIT itemChanged();
        }
    });
}

void VideoPlayerScreenModel::setItem(media::MediaItem item)
{
    m_loadedItem = std::move(item);
    m_status = Status::Ready;
    m_errorText.clear();
    Q_EMIT itemChanged();
    initializePlayer(*currentItem());
}

void VideoPlayerScreenModel::setFailed(const QString &message)
{
    m_status = Status::Failed;
    m_errorText = QStringLiteral("Error: ") + message;
    Q_EMIT itemChanged();
}

std::optional<media::MediaItem> VideoPlayerScreenModel::currentItem() const
{
    // What the controller holds before this screen started playback is another screen's.
    return m_playerInitialized && m_state.currentItem ? m_state.currentItem : m_loadedItem;
}

QString VideoPlayerScreenModel::itemName() const
{
    const auto item = currentItem();
    return item ? item->name.value_or(QString()) : QString();
}

bool VideoPlayerScreenModel::isEpisode() const
{
    const auto item = currentItem();
    return item && item->type.value_or(QString()).toLower() == QLatin1String("episode");
}

IMediaEngine *VideoPlayerScreenModel::engine() const
{
    auto *c = container();
    if (!c)
        return nullptr;
    const auto handler = c->read(audioHandlerProvider);
    const auto *value = handler.value();
    return value && *value ? &(*value)->engine() : nullptr;
}

bool VideoPlayerScreenModel::failureShown() const
{
    if (!m_args.extraError.isEmpty())
        return true;
    // Every exit but the end of playback ("No se pudo cargar el video: …", "Error …") carries the
    // reason.
    return m_exitRequested && m_state.statusMessage && !m_state.statusMessage->isEmpty();
}

QString VideoPlayerScreenModel::failureMessage() const
{
    if (!m_args.extraError.isEmpty())
        return m_args.extraError;
    return failureShown() ? security::redact(m_state.statusMessage.value_or(QString())) : QString();
}

void VideoPlayerScreenModel::onPlayerState(const PlayerState &next)
{
    const PlayerState previous = std::exchange(m_state, next);
    // The state as the screen finds it is where changes start from: an exit request or a message
    // left by an earlier playback is not this screen's.
    if (!m_stateSeen) {
        m_stateSeen = true;
        Q_EMIT itemChanged();
        Q_EMIT isPlayingChanged();
        Q_EMIT isBufferingChanged();
        Q_EMIT volumeChanged();
        Q_EMIT qualityChanged();
        Q_EMIT timesChanged();
        updateSubtitleLiveText();
        return;
    }
    if (next.shouldExit != previous.shouldExit)
        m_exitRequested = next.shouldExit;
    if (previous.isPlaying != next.isPlaying)
        Q_EMIT isPlayingChanged();
    if (previous.isBuffering != next.isBuffering)
        Q_EMIT isBufferingChanged();
    if (previous.volume != next.volume)
        Q_EMIT volumeChanged();
    if (previous.currentQuality != next.currentQuality)
        Q_EMIT qualityChanged();
    if (formatDuration(previous.position) != formatDuration(next.position) ||
        formatDuration(previous.duration) != formatDuration(next.duration))
        Q_EMIT timesChanged();
    if (previous.currentItem != next.currentItem)
        Q_EMIT itemChanged();
    if (previous.currentSubtitleText != next.currentSubtitleText ||
        previous.selectedSubtitleStreamIndex != next.selectedSubtitleStreamIndex)
        updateSubtitleLiveText();
    if (previous.shouldExit != next.shouldExit || previous.statusMessage != next.statusMessage)
        Q_EMIT failureChanged();
    if (next.statusMessage && next.statusMessage != previous.statusMessage && !next.statusMessage->isEmpty())
        Q_EMIT statusShown(security::redact(*next.statusMessage));
    if (next.shouldExit && !previous.shouldExit && isOpen()) {
        // Closed over a page: the reason is told there, where the user lands.
        if (closeOwnRoute() && failureShown())
            AppNotices::instance().post(failureMessage());
    }
}

void VideoPlayerScreenModel::updateSubtitleLiveText()
{
    const bool reads = m_enableSubtitleReading.value_or(false) && m_state.selectedSubtitleStreamIndex.has_value();
    const QString text = reads ? m_state.currentSubtitleText.value_or(QString()) : QString();
    if (text == m_subtitleLiveText)
        return;
    m_subtitleLiveText = text;
    Q_EMIT subtitleLiveTextChanged();
}

// --- The controls layer ---------------------------------------------------------------------

void VideoPlayerScreenModel::showControls()
{
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        Q_EMIT controlsVisibleChanged();
    }
    startHideTimer();
}

void VideoPlayerScreenModel::toggleControls()
{
    m_controlsVisible = !m_controlsVisible;
    Q_EMIT controlsVisibleChanged();
    // Hiding leaves a running timer to run out.
    if (m_controlsVisible)
        startHideTimer();
}

void VideoPlayerScreenModel::hideControls()
{
    if (!m_controlsVisible || !isOpen())
        return;
    m_controlsVisible = false;
    Q_EMIT controlsVisibleChanged();
}

void VideoPlayerScreenModel::startHideTimer()
{
    m_hideTimer.reset();
    auto *c = container();
    if (!c)
        return;
    int seconds = 0;
    try {
        seconds = c->read(settings::settingsProvider).playerControlsTimeout;
    } catch (...) {
        kLog.warning(QStringLiteral("The controls time-out cannot be read: ") +
                         describeException(std::current_exception()));
        return;
    }
    if (seconds <= 0)
        return;
    // The handle belongs to this model: destroying it stops the timer.
    m_hideTimer = c->clock()->startTimer(std::chrono::seconds(seconds), [this] { hideControls(); });
}

bool VideoPlayerScreenModel::keyPressed(int key, int modifiers)
{
    showControls();
    const auto intent = intentForKey(key, modifiers);
    if (!intent)
        return false;
    runIntent(*intent);
    return true;
}

void VideoPlayerScreenModel::runIntent(PlayerIntent intent)
{
    auto ctl = controller();
    if (!ctl)
        return;
    switch (intent) {
    case PlayerIntent::PlayPause:
        runUnawaited(ctl->togglePlay(), QStringLiteral("Play or pause"));
        break;
    case PlayerIntent::SeekForward:
        runUnawaited(ctl->stepForward(), QStringLiteral("Seeking forward"));
        break;
    case PlayerIntent::SeekBackward:
        runUnawaited(ctl->stepBackward(), QStringLiteral("Seeking back"));
        break;
    case PlayerIntent::VolumeUp:
        ctl->adjustVolume(5);
        break;
    case PlayerIntent::VolumeDown:
        ctl->adjustVolume(-5);
        break;
    case PlayerIntent::RotateAudio:
        runUnawaited(ctl->rotateAudioTrack(), QStringLiteral("Changing the audio track"));
        break;
    case PlayerIntent::RotateSubtitle:
        runUnawaited(ctl->rotateSubtitleTrack(), QStringLiteral("Changing the subtitles"));
        break;
    case PlayerIntent::RotateQuality: {
        const auto item = currentItem();
        if (item && supportsTranscoding())
            runUnawaited(ctl->rotateQuality(*item), QStringLiteral("Changing the quality"));
        break;
    }
    case PlayerIntent::ClosePlayer:
        closeAfterStop();
        break;
    }
}

void VideoPlayerScreenModel::togglePlay()
{
    if (auto ctl = controller())
        runUnawaited(ctl->togglePlay(), QStringLiteral("Play or pause"));
    showControls();
}

void VideoPlayerScreenModel::stepForward()
{
    if (auto ctl = controller())
        runUnawaited(ctl->stepForward(), QStringLiteral("Seeking forward"));
    showControls();
}

void VideoPlayerScreenModel::stepBackward()
{
    if (auto ctl = controller())
        runUnawaited(ctl->stepBackward(), QStringLiteral("Seeking back"));
    showControls();
}

void VideoPlayerScreenModel::skipPrevious()
{
    if (auto ctl = controller())
        runUnawaited(ctl->skipPrevious(), QStringLiteral("Going to the previous episode"));
    showControls();
}

void VideoPlayerScreenModel::skipNext()
{
    if (auto ctl = controller())
        runUnawaited(ctl->skipNext(), QStringLiteral("Going to the next episode"));
    showControls();
}

void VideoPlayerScreenModel::setVolume(double volume)
{
    if (auto ctl = controller())
        ctl->setVolume(volume);
}

// --- The settings sheet ---------------------------------------------------------------------

void VideoPlayerScreenModel::openSettings()
{
    auto *c = container();
    if (!c)
        return;
    const PlayerState snapshot = c->read(playerControllerProvider);
    const bool transcoding = supportsTranscoding();
    kLog.debug(QStringLiteral("Opening settings modal (supportsTranscoding: ") + boolText(transcoding) +
                   QStringLiteral(")."));
    m_sheetItem = m_playerInitialized && snapshot.currentItem ? snapshot.currentItem : m_loadedItem;
    m_sheet.fill(snapshot, transcoding,
                 {translated(QStringLiteral("unknown")), translated(QStringLiteral("subtitles_off"))});
    Q_EMIT settingsRequested();
}

void VideoPlayerScreenModel::chooseQuality(int row)
{
    auto ctl = controller();
    const auto preset = m_sheet.presetAt(row);
    if (!ctl || !m_sheetItem || !preset)
        return;
    kLog.info(QStringLiteral("User changed quality to: ") + settings::label(*preset));
    runUnawaited(ctl->changeQuality(*m_sheetItem, *preset), QStringLiteral("Changing the quality"));
    Q_EMIT settingsDone();
}

void VideoPlayerScreenModel::chooseAudio(int row)
{
    auto ctl = controller();
    const auto stream = m_sheet.audioStreamAt(row);
    if (!ctl || !stream)
        return;
    kLog.info(QStringLiteral("User selected audio track: ") + indexText(stream->index) +
                  QStringLiteral(" (") + stream->displayTitle.value_or(QString()) + QLatin1Char(')'));
    runUnawaited(ctl->setAudioStreamIndex(stream->index), QStringLiteral("Choosing the audio track"));
    Q_EMIT settingsDone();
}

void VideoPlayerScreenModel::chooseSubtitle(int row)
{
    auto ctl = controller();
    const auto choice = m_sheet.subtitleAt(row);
    if (!ctl || !choice)
        return;
    if (choice->index) {
        kLog.info(QStringLiteral("User selected subtitle track: ") + indexText(choice->index) +
                      QStringLiteral(" (") + choice->title + QLatin1Char(')'));
    }
    runUnawaited(ctl->setSubtitleStreamIndex(choice->index), QStringLiteral("Choosing the subtitles"));
    Q_EMIT settingsDone();
}

// --- Helpers --------------------------------------------------------------------------------

bool VideoPlayerScreenModel::supportsTranscoding()
{
    auto *c = container();
    if (!c)
        return true;
    const auto repository = c->read(catalog::mediaRepositoryProvider);
    const auto *value = repository.value();
    if (!value || !*value)
        return true;
    return (*value)->capabilities().supportsServerTranscoding;
}

std::shared_ptr<PlayerController> VideoPlayerScreenModel::controller()
{
    auto *c = container();
    return c ? c->read(playerControllerProvider.notifier()) : nullptr;
}

void VideoPlayerScreenModel::closeTopRoute()
{
    auto *c = container();
    if (!c)
        return;
    const auto router = c->read(core::routerProvider);
    if (router && router->canPop())
        router->pop();
}

bool VideoPlayerScreenModel::closeOwnRoute()
{
    auto *c = container();
    if (!c)
        return false;
    const auto router = c->read(core::routerProvider);
    if (!router || !router->canPop())
        return false;
    if (m_routePage && router->currentPage() != m_routePage)
        return false;
    router->pop();
    return true;
}

// --- Leaving --------------------------------------------------------------------------------

void VideoPlayerScreenModel::leaveByBack()
{
    leave(true, false);
}

void VideoPlayerScreenModel::leaveFromFailure()
{
    leave(false, true);
}

QCoro::Task<> VideoPlayerScreenModel::closeAfterStop()
{
    co_await leave(false, false);
}

QCoro::Task<> VideoPlayerScreenModel::leave(bool refreshLibrary, bool ownRoute)
{
    QPointer<VideoPlayerScreenModel> self(this);
    auto *c = container();
    auto ctl = controller();
    if (!c || !ctl)
        co_return;
    try {
        auto stopping = ctl->stop();
        co_await stopping;
    } catch (...) {
        kLog.warning(QStringLiteral("Stopping playback failed: ") +
                         security::redact(describeException(std::current_exception())));
    }
    if (refreshLibrary) {
        c->invalidate(library::resumeItemsProvider);
        c->invalidate(library::nextUpItemsProvider);
    }
    if (!self || !self->isOpen())
        co_return;
    if (ownRoute)
        closeOwnRoute();
    else
        closeTopRoute();
}

// --- The start of playback ------------------------------------------------------------------

void VideoPlayerScreenModel::initializePlayer(media::MediaItem item)
{
    if (m_playerInitialized)
        return;
    m_playerInitialized = true;
    kLog.debug(QStringLiteral("Initializing player logic for item: ") + item.name.value_or(QString()));
    // Once the page has been drawn.
    QTimer::singleShot(0, this, [this, item] { startPlayback(item); });
}

QCoro::Task<> VideoPlayerScreenModel::startPlayback(media::MediaItem item)
{
    QPointer<VideoPlayerScreenModel> self(this);
    auto *c = container();
    const auto permissions = c->read(core::permissionServiceProvider.notifier());
    auto storage = permissions->requestStoragePermission();
    co_await storage;
    if (!self || !self->isOpen())
        co_return;
    auto notification = permissions->requestNotificationPermission();
    co_await notification;
    if (!self || !self->isOpen())
        co_return;

    std::shared_ptr<VelmoAudioHandler> handler;
    try {
        auto waiting = c->future(audioHandlerProvider);
        handler = co_await waiting;
    } catch (...) {
        kLog.warning(QStringLiteral("The media-session handler is not available: ") +
                         describeException(std::current_exception()));
    }
    if (!self || !self->isOpen())
        co_return;
    if (handler) {
        handler->setEpisodePlaylist(m_args.episodePlaylist ? std::optional(*m_args.episodePlaylist) : std::nullopt);
    }
    const auto ctl = controller();
    const std::optional<std::chrono::microseconds> start =
        m_args.startPosition ? std::optional<std::chrono::microseconds>(*m_args.startPosition) : std::nullopt;

    // A local file named by the route.
    if (m_args.offlinePath && !m_args.offlinePath->isEmpty()) {
        kLog.info(QStringLiteral("Playing offline video explicitly: ") + *m_args.offlinePath);
        PlayRequestOptions options;
        options.quality = QualityProfile::direct;
        options.overrideStreamUrl = *m_args.offlinePath;
        if (m_args.offlineDownload) {
            options.offlineServerId = m_args.offlineDownload->serverId();
            options.offlineTotalTicks = storedRunTimeTicks(*m_args.offlineDownload);
        }
        runUnawaited(ctl->play(item, start, options), QStringLiteral("Playing the local file"));
        startHideTimer();
        co_return;
    }

    // A finished download of the item.
    std::optional<media::DownloadItem> record;
    try {
        auto lookup = c->future(downloads::downloadStatusProvider(item.id));
        record = co_await lookup;
    } catch (...) {
        kLog.warning(QStringLiteral("The download record cannot be read: ") +
                         describeException(std::current_exception()));
    }
    if (!self || !self->isOpen())
        co_return;
    if (record && record->status == media::DownloadStatus::completed && record->localFilePath &&
        QFileInfo::exists(*record->localFilePath)) {
        kLog.info(QStringLiteral("Item ") + item.id + QStringLiteral(" (") + item.name.value_or(QString()) +
                      QStringLiteral(") is downloaded locally. Playing local file: ") + *record->localFilePath);
        PlayRequestOptions options;
        options.quality = QualityProfile::direct;
        options.overrideStreamUrl = *record->localFilePath;
        options.offlineServerId = record->serverId();
        options.offlineTotalTicks = item.runTimeTicks;
        runUnawaited(ctl->play(item, start, options), QStringLiteral("Playing the downloaded file"));
        startHideTimer();
        co_return;
    }

    // A stream.
    const bool transcoding = supportsTranscoding();
    auto choosing = qualityForCurrentNetwork();
    QualityProfile preset = co_await choosing;
    if (!self || !self->isOpen())
        co_return;
    if (transcoding && preset == QualityProfile::ask) {
        auto prompting = promptForQuality();
        const auto choice = co_await prompting;
        if (!self || !self->isOpen())
            co_return;
        if (!choice) {
            closeTopRoute();
            startHideTimer();
            co_return;
        }
        kLog.info(QStringLiteral("Quality selected: ") + settings::label(*choice));
        preset = *choice;
    } else {
        if (!transcoding)
            preset = QualityProfile::direct;
        kLog.info(QStringLiteral("Using initial quality: ") + settings::label(preset));
    }
    PlayRequestOptions options;
    options.quality = preset;
    runUnawaited(ctl->play(item, start, options), QStringLiteral("Playing the stream"));
    startHideTimer();
}

QCoro::Task<QualityProfile> VideoPlayerScreenModel::qualityForCurrentNetwork()
{
    QPointer<VideoPlayerScreenModel> self(this);
    const auto settingsNotifier = container()->read(settings::settingsProvider.notifier());
    try {
        const auto monitor = container()->read(core::connectivityMonitorProvider);
        auto reading = monitor->currentConnections();
        const auto connections = co_await reading;
        if (!self)
            co_return settingsNotifier->mobilePlaybackQuality();
        const bool wifi = core::countsAsWifi(connections);
        m_lastNetworkWasWifi = wifi;
        const auto preset = wifi ? settingsNotifier->wifiPlaybackQuality() : settingsNotifier->mobilePlaybackQuality();
        kLog.info(QStringLiteral("Network profile: ") +
                      (wifi ? QStringLiteral("Wi-Fi") : QStringLiteral("mobile/non-Wi-Fi")) + QStringLiteral(" (") +
                      settings::label(preset) + QLatin1Char(')'));
        co_return preset;
    } catch (...) {
        kLog.warning(QStringLiteral("The network profile cannot be read: ") +
                         describeException(std::current_exception()));
    }
    co_return settingsNotifier->mobilePlaybackQuality();
}

QCoro::Task<std::optional<QualityProfile>> VideoPlayerScreenModel::promptForQuality()
{
    QPointer<VideoPlayerScreenModel> self(this);
    Completion<int> answer;
    m_promptAnswer = answer;
    Q_EMIT qualityPromptRequested();
    auto waiting = answer.wait();
    const int row = co_await waiting;
    if (!self)
        co_return std::nullopt;
    m_promptAnswer.reset();
    Q_EMIT qualityPromptDone();
    if (row < 0 || row >= static_cast<int>(kPickablePresets.size()))
        co_return std::nullopt;
    co_return kPickablePresets.at(static_cast<size_t>(row));
}

void VideoPlayerScreenModel::answerQualityPrompt(int row)
{
    if (m_promptAnswer)
        m_promptAnswer->complete(row);
}

// --- The network-change offer ---------------------------------------------------------------

void VideoPlayerScreenModel::onConnectivityChanged(const QList<connectivity::ConnectionKind> &connections)
{
    const bool nowWifi = core::countsAsWifi(connections);
    const auto previous = std::exchange(m_lastNetworkWasWifi, nowWifi);
    if (!previous || *previous == nowWifi || !m_playerInitialized || m_networkPromptOpen)
        return;
    offerNetworkQualityChange(nowWifi);
}

QCoro::Task<> VideoPlayerScreenModel::offerNetworkQualityChange(bool nowWifi)
{
    QPointer<VideoPlayerScreenModel> self(this);
    auto *c = container();
    const auto settingsNotifier = c->read(settings::settingsProvider.notifier());
    QualityProfile preset = nowWifi ? settingsNotifier->wifiPlaybackQuality() : settingsNotifier->mobilePlaybackQuality();
    if (!m_state.currentItem || preset == m_state.currentQuality)
        co_return;

    m_networkPromptOpen = true;
    // Ends the offer whichever way it ends, an error included.
    struct OfferEnd {
        QPointer<VideoPlayerScreenModel> screen;
        ~OfferEnd()
        {
            if (screen)
                screen->m_networkPromptOpen = false;
        }
    } offerEnd{self};

    Completion<bool> answer;
    m_offerAnswer = answer;
    const QString kind = translated(nowWifi ? QStringLiteral("wifi") : QStringLiteral("mobile_data"));
    Q_EMIT networkOfferRequested(translated(QStringLiteral("network_quality_changed")),
                                 translated(QStringLiteral("network_quality_changed_hint"), {kind, settings::label(preset)}));
    auto waiting = answer.wait();
    const bool accepted = co_await waiting;
    if (!self || !self->isOpen())
        co_return;
    m_offerAnswer.reset();
    Q_EMIT networkOfferDone();
    if (!accepted)
        co_return;
    if (preset == QualityProfile::ask) {
        auto prompting = promptForQuality();
        const auto choice = co_await prompting;
        if (!self || !self->isOpen() || !choice)
            co_return;
        preset = *choice;
    }
    const PlayerState now = c->read(playerControllerProvider);
    if (!now.currentItem)
        co_return;
    PlayRequestOptions options;
    options.quality = preset;
    auto playing = controller()->play(*now.currentItem, now.position, options);
    co_await playing;
}

void VideoPlayerScreenModel::answerNetworkOffer(bool accepted)
{
    if (m_offerAnswer)
        m_offerAnswer->complete(accepted);
}

} // namespace velmo::player
