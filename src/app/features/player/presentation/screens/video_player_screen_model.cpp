// The player page: its route and item, and the controller's state it mirrors. The controls
// layer, the settings sheet, leaving and starting playback are in
// video_player_screen_model_<job>.cpp.
#include "video_player_screen_model.h"

#include "app/features/player/presentation/screens/video_player_screen_model_support.h"

namespace velmo::player {

using namespace screen_detail;

VideoPlayerScreenModel::VideoPlayerScreenModel(QObject *parent)
    : state::ViewModel(parent), m_promptRows(std::make_unique<PlayerChoiceListModel>())
{
    // Row n is the preset at index n of kPickablePresets. No row is checked, and the rows stay the
    // same for the model's life.
    QList<PlayerChoiceListModel::Row> rows;
    for (const auto preset : kPickablePresets)
        rows.push_back({settings::label(preset), false});
    m_promptRows->setRows(std::move(rows));
}

VideoPlayerScreenModel::~VideoPlayerScreenModel()
{
    // The lock is shared with its provider, so dropping this pointer need not release it. It has
    // to be switched off explicitly.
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
    // The page is ignored while another one is held, and so is null or an object that is not a
    // RoutePage.
    if (m_routePage || !routePage)
        return;
    m_routePage = routePage;
    followRouteClosing(routePage);
    // A route opened with a payload brings its arguments along. Otherwise the id comes from the
    // path, and a non-empty build error makes watchItem show the failure instead of loading.
    if (const auto *args = routePage->payloadAs<core::PlayerRouteArgs>()) {
        m_args = *args;
    } else {
        m_args.itemId = routePage->param(QStringLiteral("itemId"));
        m_args.extraError = routePage->buildError();
    }
    Q_EMIT routePageChanged();
    // The page and the container can arrive in either order. If the container is not there yet,
    // start() calls watchItem later.
    if (container())
        watchItem();
}

QCoro::Task<> VideoPlayerScreenModel::followRouteClosing(QPointer<router::RoutePage> page)
{
    // The model may be destroyed while this coroutine waits, so after the co_await its members are
    // touched only if the guard still holds. The page is used only before the wait.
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
    // A null monitor is accepted: the screen then gets no network changes, but still plays.
    if (const auto monitor = c->read(core::connectivityMonitorProvider)) {
        m_connectivitySubscription = connect(monitor.get(), &connectivity::IConnectivityMonitor::connectionsChanged,
                                             this, &VideoPlayerScreenModel::onConnectivityChanged);
    }
    watch(audioHandlerProvider, [this](const HandlerValue &) { Q_EMIT engineChanged(); });
    watch(playerControllerProvider, [this](const PlayerState &next) { onPlayerState(next); });
    // If watching the settings throws, the page carries on. m_enableSubtitleReading then stays
    // empty, which updateSubtitleLiveText treats as off.
    try {
        watch(settings::settingsProvider, [this](const settings::SettingsState &s) {
            // The field starts empty, so the first value passes even when it is false. Later
            // changes to other settings stop here.
            if (m_enableSubtitleReading == s.enableSubtitleReading)
                return;
            m_enableSubtitleReading = s.enableSubtitleReading;
            updateSubtitleLiveText();
        });
    } catch (...) {
        kLog.warning(QStringLiteral("The settings are not available: ") + describeException(std::current_exception()));
    }
    // Comes last so that the state and engine watches are in place before an item can start
    // playback.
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
    // The download record already describes the item, so the catalogue is not watched.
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
            // Reached only while there is no item yet or after a failure. A reload once the item
            // is ready leaves the page as it is.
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
    // m_loadedItem was set above, so currentItem() has a value here. Once this screen has started
    // playback, that value is the controller's item if it has one.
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
    // The engine belongs to the handler and the pointer is only borrowed, so it must be read again
    // on engineChanged. It is null while the handler has no value.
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
    // m_state is replaced before any signal goes out, because the property getters read it when
    // bindings update.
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
    // Only a change counts. A shouldExit that was already true in the first state leaves
    // m_exitRequested false until the flag drops and rises again.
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
    // Compares the shown texts, not the microseconds. Going from 61.2 s to 61.9 s keeps "1:01" and
    // emits nothing, while reaching 62 s does emit.
    if (formatDuration(previous.position) != formatDuration(next.position)
        || formatDuration(previous.duration) != formatDuration(next.duration))
        Q_EMIT timesChanged();
    if (previous.currentItem != next.currentItem)
        Q_EMIT itemChanged();
    if (previous.currentSubtitleText != next.currentSubtitleText
        || previous.selectedSubtitleStreamIndex != next.selectedSubtitleStreamIndex)
        updateSubtitleLiveText();
    // Follows the update of m_exitRequested, since failureShown() reads it.
    if (previous.shouldExit != next.shouldExit || previous.statusMessage != next.statusMessage)
        Q_EMIT failureChanged();
    // A message that stays the same over several states is announced once.
    if (next.statusMessage && next.statusMessage != previous.statusMessage && !next.statusMessage->isEmpty())
        Q_EMIT statusShown(security::redact(*next.statusMessage));
    // Only the step from false to true closes the route, and not if it has closed already. When
    // closeOwnRoute returns false no notice is posted, and failureShown() still reports the reason
    // on this page.
    if (next.shouldExit && !previous.shouldExit && isOpen()) {
        // Closed over a page: the reason is told there, where the user lands.
        if (closeOwnRoute() && failureShown())
            AppNotices::instance().post(failureMessage());
    }
}

void VideoPlayerScreenModel::updateSubtitleLiveText()
{
    // Both the setting and a selected subtitle stream are needed. Losing either makes the text
    // empty, which clears the last line instead of leaving it in place.
    const bool reads = m_enableSubtitleReading.value_or(false) && m_state.selectedSubtitleStreamIndex.has_value();
    const QString text = reads ? m_state.currentSubtitleText.value_or(QString()) : QString();
    // Repeated states with the same line emit nothing, so a subtitle is not signalled again while
    // it stays on screen.
    if (text == m_subtitleLiveText)
        return;
    m_subtitleLiveText = text;
    Q_EMIT subtitleLiveTextChanged();
}

// --- The controls layer ---------------------------------------------------------------------

} // namespace velmo::player
