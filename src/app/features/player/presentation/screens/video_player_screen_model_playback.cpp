// VideoPlayerScreenModel: starting playback with the preset of the network, the quality
// prompt and the offer of another preset when the network changes.
#include "app/features/player/presentation/screens/video_player_screen_model_support.h"

namespace velmo::player {

using namespace screen_detail;

// Starts playback once per screen and picks its source: the route's local file first, then a
// finished download, then a stream. For a stream the quality comes from the preset of the current
// network, or from a prompt when that preset is "ask". The network seen at that point is
// remembered, and a later switch between Wi-Fi and another network leads to an offer of the other
// preset. The prompt and the offer each wait on a Completion that the matching answer method
// completes. The screen can go away during a wait, so the coroutines check a QPointer to it before
// they touch it again.
void VideoPlayerScreenModel::initializePlayer(media::MediaItem item)
{
    if (m_playerInitialized)
        return;
    m_playerInitialized = true;
    kLog.debug(QStringLiteral("Initializing player logic for item: ") + item.name.value_or(QString()));
    // Once the page has been drawn.
    QTimer::singleShot(0, this, [this, item] { startPlayback(item); });
}

// The item is taken by value because the coroutine outlives the timer callback that starts it; the
// copy in its frame lasts across the waits.
QCoro::Task<> VideoPlayerScreenModel::startPlayback(media::MediaItem item)
{
    QPointer<VideoPlayerScreenModel> self(this);
    auto *c = container();
    const auto permissions = c->read(core::permissionServiceProvider.notifier());
    auto storage = permissions->requestStoragePermission();
    // Both permission requests are awaited one after the other, and their results are not looked
    // at: playback goes on whatever the user answers.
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
        // A failure here leaves the handler null, which skips the playlist but not playback.
        handler = co_await waiting;
    } catch (...) {
        kLog.warning(QStringLiteral("The media-session handler is not available: ")
                     + describeException(std::current_exception()));
    }
    if (!self || !self->isOpen())
        co_return;
    if (handler) {
        // Called without a playlist too, with nullopt, so the handler is told of that case as
        // well.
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
        // A path can come without a download record; server id and running time then stay unset.
        // The running time is also empty when the record has no readable item JSON.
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
    // A failed lookup leaves the record empty, and playback falls through to the stream.
    try {
        auto lookup = c->future(downloads::downloadStatusProvider(item.id));
        record = co_await lookup;
    } catch (...) {
        kLog.warning(QStringLiteral("The download record cannot be read: ")
                     + describeException(std::current_exception()));
    }
    if (!self || !self->isOpen())
        co_return;
    // A completed record is not enough: the file may have been removed from the disk since, in
    // which case the item is streamed.
    if (record && record->status == media::DownloadStatus::completed && record->localFilePath
        && QFileInfo::exists(*record->localFilePath)) {
        kLog.info(QStringLiteral("Item ") + item.id + QStringLiteral(" (") + item.name.value_or(QString())
                  + QStringLiteral(") is downloaded locally. Playing local file: ") + *record->localFilePath);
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
    // Asking makes sense only if the server can transcode. Without that, an "ask" preset goes to
    // the else branch and becomes direct, as does any other preset.
    if (transcoding && preset == QualityProfile::ask) {
        auto prompting = promptForQuality();
        const auto choice = co_await prompting;
        if (!self || !self->isOpen())
            co_return;
        // A dismissed prompt means nothing is played, so the page is closed.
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
    // Fetched before the try block because the fallback after a failure needs it too. It is a
    // local, so it can also be used once the screen has gone.
    const auto settingsNotifier = container()->read(settings::settingsProvider.notifier());
    try {
        const auto monitor = container()->read(core::connectivityMonitorProvider);
        auto reading = monitor->currentConnections();
        const auto connections = co_await reading;
        if (!self)
            co_return settingsNotifier->mobilePlaybackQuality();
        const bool wifi = core::countsAsWifi(connections);
        // The baseline for onConnectivityChanged(), which makes no offer until a first network is
        // known. If the reading fails, the baseline stays as it was.
        m_lastNetworkWasWifi = wifi;
        const auto preset = wifi ? settingsNotifier->wifiPlaybackQuality() : settingsNotifier->mobilePlaybackQuality();
        kLog.info(QStringLiteral("Network profile: ")
                  + (wifi ? QStringLiteral("Wi-Fi") : QStringLiteral("mobile/non-Wi-Fi")) + QStringLiteral(" (")
                  + settings::label(preset) + QLatin1Char(')'));
        co_return preset;
    } catch (...) {
        kLog.warning(QStringLiteral("The network profile cannot be read: ")
                     + describeException(std::current_exception()));
    }
    co_return settingsNotifier->mobilePlaybackQuality();
}

QCoro::Task<std::optional<QualityProfile>> VideoPlayerScreenModel::promptForQuality()
{
    QPointer<VideoPlayerScreenModel> self(this);
    Completion<int> answer;
    // The member is the handle through which answerQualityPrompt() ends the wait below. It is set
    // before the signal, so an answer given straight from a slot is not lost.
    m_promptAnswer = answer;
    Q_EMIT qualityPromptRequested();
    auto waiting = answer.wait();
    const int row = co_await waiting;
    if (!self)
        co_return std::nullopt;
    m_promptAnswer.reset();
    Q_EMIT qualityPromptDone();
    // A row outside the list counts as no choice, so -1 can stand for a dismissed prompt. The
    // check also keeps the cast to size_t from turning a negative row into a huge index.
    if (row < 0 || row >= static_cast<int>(kPickablePresets.size()))
        co_return std::nullopt;
    co_return kPickablePresets.at(static_cast<size_t>(row));
}

void VideoPlayerScreenModel::answerQualityPrompt(int row)
{
    // Without an open prompt the answer is dropped.
    if (m_promptAnswer)
        m_promptAnswer->complete(row);
}

// --- The network-change offer ---------------------------------------------------------------

void VideoPlayerScreenModel::onConnectivityChanged(const QList<connectivity::ConnectionKind> &connections)
{
    const bool nowWifi = core::countsAsWifi(connections);
    // Exchanged before the checks, so the network is recorded even when no offer follows. From
    // unknown to Wi-Fi only sets the baseline, Wi-Fi to Wi-Fi does nothing, and Wi-Fi to mobile
    // data makes an offer if the player has been started and no other offer is open.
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
    QualityProfile preset =
        nowWifi ? settingsNotifier->wifiPlaybackQuality() : settingsNotifier->mobilePlaybackQuality();
    // No offer if nothing is playing or the new network's preset is already in use.
    if (!m_state.currentItem || preset == m_state.currentQuality)
        co_return;

    m_networkPromptOpen = true;
    // Ends the offer whichever way it ends, an error included.
    struct OfferEnd {
        // Lives until the coroutine ends, so the flag also covers the follow-up quality prompt and
        // the restart of playback. The QPointer keeps the destructor from writing to a screen that
        // has gone.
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
    Q_EMIT networkOfferRequested(
        translated(QStringLiteral("network_quality_changed")),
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
    // Read afresh because playback went on while the user decided: the item or position may differ
    // from when the offer was made. Playback restarts at this position.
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
