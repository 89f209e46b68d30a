/*
 * Drives one media engine through playing, retrying, stopping and changing episodes, and mirrors
 * its state to the system media controls, the wake lock and the progress reports. Engine signals
 * become published states, while commands run as coroutines that can be overtaken or outlive the
 * handler. Three flags, for a transition, a stop and an episode change, keep events and commands
 * from interfering with work in progress. A generation counter, raised by playMedia(), stop() and
 * move(), lets a resumed coroutine notice that it was superseded. Coroutines therefore copy the
 * shared pointers they need and check a QPointer after a wait before touching the handler again.
 */
#include "app/features/player/data/handler/velmo_audio_handler.h"

#include "app/features/player/domain/playback/audio_stream_choice.h"
#include "platform/logging/log_category.h"
#include "platform/result/completion.h"
#include "platform/security/redactor.h"

#include <QPointer>

#include <algorithm>

namespace velmo::player {

using media::MediaItem;
using media_session::MediaAction;
using media_session::MediaControl;
using media_session::PlaybackState;
using media_session::ProcessingState;

namespace {

const LogCategory kLog{QStringLiteral("AudioHandler")};
// Used both as the text of a refused playMedia() and as the key by which isRefusal() recognises
// it, so the two must keep sharing this constant.
const QString kTransitionRefused = QStringLiteral("A playback transition is already in progress.");

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString positionText(std::chrono::microseconds value)
{
    // Microseconds become seconds with three decimals: 1,500,000 gives "1.500s".
    return QString::number(double(value.count()) / 1'000'000.0, 'f', 3) + QLatin1Char('s');
}

// The caller must pass text already in lower case, because the markers are lower case and the
// search is case-sensitive. One marker anywhere in the message is enough.
bool isCodecOrFormatError(const QString &lowerMessage)
{
    static const QStringList markers{QStringLiteral("codec"), QStringLiteral("decoder"), QStringLiteral("unsupported"),
                                     QStringLiteral("invalid data"), QStringLiteral("no audio/video stream")};
    return std::any_of(markers.begin(), markers.end(),
                       [&](const QString &marker) { return lowerMessage.contains(marker); });
}

// Resumes after `delay` on the clock.
QCoro::Task<void> waitOn(std::shared_ptr<Clock> clock, Clock::Duration delay)
{
    // The callback completes a copy of done, so this relies on copies sharing one outcome. The
    // timer handle stays in the coroutine frame until the wait is over.
    Completion<void> done;
    auto timer = clock->startTimer(delay, [done]() mutable { done.complete(); });
    co_await done.wait();
}

// Turns a task into the completion of a shared outcome, so that seekWithin() can wait for the seek
// and the time limit at once.
QCoro::Task<void> relay(QCoro::Task<Result<void>> task, Completion<Result<void>> done)
{
    done.complete(co_await std::move(task));
}

// The seek, or a failure once `limit` has passed without it.
QCoro::Task<Result<void>> seekWithin(std::shared_ptr<IMediaEngine> engine, std::chrono::microseconds target,
                                     std::shared_ptr<Clock> clock, Clock::Duration limit)
{
    Completion<Result<void>> done;
    auto timer = clock->startTimer(
        limit, [done]() mutable { done.complete(fail(QStringLiteral("The seek did not complete within 5 s"))); });
    // Started without being awaited. The timer and the seek now race to complete the same outcome;
    // a seek that loses is not cancelled here, and relay() goes on waiting for it by itself.
    relay(engine->seek(target), done);
    co_return co_await done.wait();
}

// Reports never fail playback: whatever goes wrong is dropped.
QCoro::Task<void> sendProgress(std::shared_ptr<catalog::IMediaRepository> repository,
                               std::shared_ptr<catalog::LocalPlaybackProgressRepository> local,
                               std::optional<QString> offlineServerId, QString itemId, qint64 ticks, qint64 totalTicks,
                               bool paused)
{
    try {
        // An offline item is saved locally only and the server is not told. Without an offline
        // server id and without a repository the report is silently skipped. Everything needed is
        // passed by value because reportProgress() does not await this coroutine, which may
        // outlive the handler.
        if (offlineServerId)
            co_await local->saveProgress(*offlineServerId, itemId, ticks, totalTicks);
        else if (repository)
            co_await repository->reportPlaybackProgress(itemId, ticks, paused);
    } catch (...) {
    }
}

QCoro::Task<void> chooseTrack(std::shared_ptr<IMediaEngine> engine, EngineTrack track)
{
    // Runs detached from the watch that started it, so it owns the engine pointer. A refused track
    // is only logged and playback keeps the track it has.
    const auto chosen = co_await engine->setAudioTrack(track);
    if (!chosen)
        kLog.warning(QStringLiteral("Error in _applyAudioPreference: ") + chosen.error().message());
}

} // namespace

// Waits for the engine's next track lists to choose the remembered audio language among them:
// the first list with a match decides; more than 5 lists without one, or 10 s, end the wait.
class AudioPreferenceWatch {
public:
    AudioPreferenceWatch(std::shared_ptr<IMediaEngine> engine, ParsedAudioPreference preference,
                         const std::shared_ptr<Clock> &clock)
        : m_engine(std::move(engine)), m_preference(std::move(preference))
    {
        // The callback captures a bare this while the engine is the connection's context, so only
        // the disconnect in finish() keeps it from reaching a destroyed watch. For the same reason
        // the watch can't be copied.
        m_connection = QObject::connect(m_engine.get(), &IMediaEngine::tracksStream, m_engine.get(),
                                        [this](const EngineTracks &tracks) { onTracks(tracks); });
        m_timer = clock->startTimer(VelmoAudioHandler::kAudioPreferenceWait, [this] { finish(); });
    }
    ~AudioPreferenceWatch() { finish(); }
    AudioPreferenceWatch(const AudioPreferenceWatch &) = delete;
    AudioPreferenceWatch &operator=(const AudioPreferenceWatch &) = delete;

private:
    void onTracks(const EngineTracks &tracks)
    {
        // Empty lists are counted too, but they return before the limit is checked. If the sixth
        // list is empty, the wait goes on until a later non-empty list, or the timer, ends it.
        ++m_updates;
        if (tracks.audio.isEmpty())
            return;
        // The match is tried before the limit, so even a sixth list can still decide.
        if (const auto match = chooseAudioTrackLoosely(tracks.audio, m_preference)) {
            kLog.info(QStringLiteral("Audio preference match found: ") + match->title.value_or(QStringLiteral("null"))
                      + QStringLiteral(" (ID: ") + match->id + QStringLiteral(")"));
            chooseTrack(m_engine, *match);
            // Ending the wait here keeps later track lists from overriding a track chosen
            // afterwards.
            finish();
        } else if (m_updates > 5) {
            kLog.warning(QStringLiteral("Could not find audio match for ") + m_preference.language
                         + QStringLiteral(" after 5 track updates."));
            finish();
        }
    }
    // May run several times, after a match, on the timer and again from the destructor;
    // disconnecting twice does no harm. The timer is stopped but its handle kept, since this can
    // be running inside that timer's own callback.
    void finish()
    {
        QObject::disconnect(m_connection);
        if (m_timer)
            m_timer->stop();
    }

    std::shared_ptr<IMediaEngine> m_engine;
    ParsedAudioPreference m_preference;
    QMetaObject::Connection m_connection;
    std::unique_ptr<TimerHandle> m_timer;
    int m_updates = 0;
};

// The engine is required and used without a check; the media session may be null. A missing audio
// session, wake lock or clock gets a default, so later code uses them without testing. Signals are
// connected before the audio session is configured, and that configuration runs on without the
// constructor waiting for it.
VelmoAudioHandler::VelmoAudioHandler(Parts parts)
    : m_engine(std::move(parts.engine)), m_session(std::move(parts.mediaSession)),
      m_audioSession(parts.audioSession ? std::move(parts.audioSession)
                                        : std::make_shared<media_session::ReportingAudioSession>()),
      m_wakeLock(parts.wakeLock ? std::move(parts.wakeLock) : std::make_shared<power::FakeWakeLock>()),
      m_localProgress(std::move(parts.localProgress)), m_clock(parts.clock ? std::move(parts.clock) : Clock::system())
{
    // Registered so that signals carrying these types can also be delivered through queued
    // connections.
    qRegisterMetaType<media_session::NowPlayingItem>();
    qRegisterMetaType<media_session::PlaybackState>();
    connectAudioSession();
    connectEngine();
    connectMediaSession();
    configureAudioSession();
}

VelmoAudioHandler::~VelmoAudioHandler()
{
    // Destruction does not go through stop(), so the lock has to be released here or it could stay
    // held after the handler is gone.
    if (m_wakeLock)
        m_wakeLock->setEnabled(false);
}

void VelmoAudioHandler::connectAudioSession()
{
    connect(m_audioSession.get(), &media_session::IAudioSession::interruption, this,
            &VelmoAudioHandler::onInterruption);
    connect(m_audioSession.get(), &media_session::IAudioSession::becomingNoisy, this, [this] { pause(); });
}

QCoro::Task<void> VelmoAudioHandler::configureAudioSession()
{
    // The local copy keeps the session alive across the wait. Nothing after the wait touches the
    // handler, which is why no QPointer is needed here.
    auto session = m_audioSession;
    const auto configured = co_await session->configureForMedia();
    if (!configured)
        kLog.error(QStringLiteral("Failed to configure the audio session"), configured.error().message());
}

void VelmoAudioHandler::connectEngine()
{
    IMediaEngine *engine = m_engine.get();
    connect(engine, &IMediaEngine::playingStream, this, [this](bool playing) {
        kLog.debug(QStringLiteral("Playing state changed: ") + flagText(playing));
        onPlayingChanged(playing);
    });
    connect(engine, &IMediaEngine::positionStream, this, &VelmoAudioHandler::onPosition);
    connect(engine, &IMediaEngine::durationStream, this, &VelmoAudioHandler::onDuration);
    connect(engine, &IMediaEngine::bufferingStream, this, &VelmoAudioHandler::onBuffering);
    connect(engine, &IMediaEngine::completedStream, this, [this](bool completed) {
        // Recorded before onCompleted(), which ignores the event during a transition. playMedia()
        // reads the flag afterwards, so an end reached while opening is not lost.
        m_engineCompleted = completed;
        onCompleted(completed);
    });
    connect(engine, &IMediaEngine::errorStream, this, [this](const EngineError &error) {
        kLog.error(QStringLiteral("Engine Error: ") + error.message);
        onEngineError(error.message);
    });
}

void VelmoAudioHandler::connectMediaSession()
{
    // Without a media session there is nothing to connect, and the handler is driven through its
    // own methods alone.
    if (!m_session)
        return;
    using media_session::IMediaSession;
    IMediaSession *session = m_session.get();
    connect(session, &IMediaSession::playRequested, this, [this] { play(); });
    connect(session, &IMediaSession::pauseRequested, this, [this] { pause(); });
    connect(session, &IMediaSession::playPauseRequested, this, [this] {
        // The toggle asks the engine rather than the published state, which is not updated from
        // engine events during a transition.
        if (m_engine->isPlaying())
            pause();
        else
            play();
    });
    connect(session, &IMediaSession::stopRequested, this, [this] { stop(); });
    connect(session, &IMediaSession::nextRequested, this, [this] { skipToNext(); });
    connect(session, &IMediaSession::previousRequested, this, [this] { skipToPrevious(); });
    // Seeking, rewinding and fast-forwarding from the media controls are not offered.
}

void VelmoAudioHandler::setRepository(std::shared_ptr<catalog::IMediaRepository> repository)
{
    kLog.debug(QStringLiteral("Repository set"));
    // Coroutines already waiting hold their own pointer and finish with the previous repository;
    // calls made from now on use the new one. Null is accepted and switches off server reports and
    // artwork.
    m_repository = std::move(repository);
}

void VelmoAudioHandler::setPreferencesService(std::shared_ptr<PlaybackPreferencesService> service)
{
    kLog.debug(QStringLiteral("Preferences service set"));
    m_preferences = std::move(service);
}

void VelmoAudioHandler::setEpisodePlaylist(std::optional<QList<MediaItem>> playlist)
{
    // Having a list and having none select different paths in move(): with a list, even an empty
    // one, neighbours come only from it, and without one the repository is asked. stop() clears
    // the list, so it has to be set again for later playback.
    m_playlist = std::move(playlist);
}

QString VelmoAudioHandler::loadFailureText(const Failure &failure)
{
    // The result is published as the state's error message, which reaches listeners and the media
    // session, hence the redaction.
    return security::redact(QString(QStringLiteral("No se pudo cargar el video: ") + failure.message()));
}

bool VelmoAudioHandler::isRefusal(const Failure &failure)
{
    // Both the text and the type must match, so another StateError, or a different failure with
    // the same wording, is not mistaken for a refusal. A refused playMedia() has changed nothing,
    // so callers can treat it differently from a failed one.
    return failure.message() == kTransitionRefused && failure.errorAs<StateError>();
}

// Publishing.

void VelmoAudioHandler::publishState(const PlaybackState &state)
{
    // Equal states are dropped, so callers may publish after every event without flooding the
    // media session or the listeners.
    if (state == m_playbackState)
        return;
    // Stored before the signal is emitted, so a listener that reads the handler sees the new
    // state. The other methods build a new state by copying this one and changing a few fields;
    // what they leave alone carries over.
    m_playbackState = state;
    if (m_session)
        m_session->setPlaybackState(m_playbackState);
    Q_EMIT playbackStateChanged(m_playbackState);
}

void VelmoAudioHandler::publishNowPlaying(const std::optional<media_session::NowPlayingItem> &item)
{
    // Unlike publishState() this does not filter repeats. An empty item clears what the media
    // controls show.
    m_nowPlaying = item;
    if (m_session)
        m_session->setNowPlaying(m_nowPlaying);
    Q_EMIT nowPlayingChanged(m_nowPlaying);
}

QList<MediaControl> VelmoAudioHandler::controls(bool playing) const
{
    // Only the third entry depends on the argument: Pause while playing, Play otherwise. The
    // positions stay the same in both cases.
    return {
        {QStringLiteral("Previous"), MediaAction::skipToPrevious},
        {QStringLiteral("Rewind"), MediaAction::rewind},
        playing ? MediaControl{QStringLiteral("Pause"), MediaAction::pause}
                : MediaControl{QStringLiteral("Play"), MediaAction::play},
        {QStringLiteral("Stop"), MediaAction::stop},
        {QStringLiteral("Fast Forward"), MediaAction::fastForward},
        {QStringLiteral("Next"), MediaAction::skipToNext},
    };
}

// Changes only the processing state and the message. When stop() follows, it copies this state and
// sets it to idle, so the message is still there afterwards.
void VelmoAudioHandler::publishFailure(const QString &message)
{
    auto state = m_playbackState;
    state.processingState = ProcessingState::error;
    state.errorMessage = security::redact(message);
    publishState(state);
}

void VelmoAudioHandler::updateFromAppItem(const MediaItem &item, const QString &serverBaseUrl)
{
    kLog.debug(QStringLiteral("Updating metadata for item: ") + item.name.value_or(QStringLiteral("null")));
    m_serverBaseUrl = serverBaseUrl;
    m_currentItem = item;
    const bool web =
        serverBaseUrl.startsWith(QLatin1String("http://")) || serverBaseUrl.startsWith(QLatin1String("https://"));
    std::optional<QString> artwork;
    // Artwork needs a repository that supports it, an http or https base address and an item id.
    // For id 42 the path "/Items/42/Images/Primary?maxWidth=400" is appended to the base;
    // otherwise the item is published without artwork.
    if (m_repository && m_repository->capabilities().supportsArtworkLoading && web && !item.id.isEmpty())
        artwork = serverBaseUrl + QStringLiteral("/Items/") + item.id + QStringLiteral("/Images/Primary?maxWidth=400");
    media_session::NowPlayingItem now;
    now.id = item.id;
    now.title = item.name.value_or(QStringLiteral("Unknown"));
    if (item.productionYear)
        now.album = QString::number(*item.productionYear);
    now.artist = QStringLiteral("Korvel Velmo");
    // Duration events are ignored during a transition, which is when playMedia() calls this, so
    // the value is read from the engine directly. onDuration() replaces it if a later event brings
    // another.
    now.duration = m_engine->duration();
    now.artworkUrl = artwork;
    publishNowPlaying(now);
}

// Engine events.

void VelmoAudioHandler::onPlayingChanged(bool playing)
{
    // Stopping and opening make the engine change its playing state as a side effect. Those
    // changes are ignored, and playMedia() calls this method itself with the engine's real state
    // once the transition is over.
    if (m_transitioning || m_stopping || !m_active)
        return;
    auto state = m_playbackState;
    if (playing) {
        // Only a stretch of playing that lasts kRetryResetDelay earns a fresh set of retries. If a
        // replay cleared the count at once, a stream that fails shortly after each start would be
        // retried without end.
        m_retryResetTimer = m_clock->startTimer(kRetryResetDelay, [this] {
            if (m_retryCount > 0) {
                kLog.debug(QStringLiteral("Playback steady: retry count reset"));
                m_retryCount = 0;
            }
        });
        startProgressReporting();
        reportProgress(false);
        m_wakeLock->setEnabled(true);
        state.playing = true;
        state.processingState = ProcessingState::ready;
        state.controls = controls(true);
    } else {
        // The last report goes out as paused. It needs the item to be active still, which the
        // guard above has ensured.
        stopProgressReporting(true);
        m_wakeLock->setEnabled(false);
        state.playing = false;
        state.controls = controls(false);
    }
    publishState(state);
}

void VelmoAudioHandler::onPosition(std::chrono::microseconds position)
{
    if (m_transitioning || m_stopping || !m_active)
        return;
    // The last position accepted from the engine is what a retry resumes from and what the stop
    // report carries. The guard above keeps positions seen while the engine is being stopped or
    // reopened from overwriting it.
    m_lastPosition = position;
    auto state = m_playbackState;
    state.position = position;
    publishState(state);
}

void VelmoAudioHandler::onDuration(std::chrono::microseconds duration)
{
    // There must be a published item to amend, so a duration arriving after stop() has cleared it
    // is dropped.
    if (m_transitioning || m_stopping || !m_nowPlaying)
        return;
    auto item = *m_nowPlaying;
    item.duration = duration;
    publishNowPlaying(item);
}

void VelmoAudioHandler::onBuffering(bool buffering)
{
    if (m_transitioning || m_stopping)
        return;
    kLog.debug(QStringLiteral("Buffering: ") + flagText(buffering));
    auto state = m_playbackState;
    state.processingState = buffering ? ProcessingState::buffering : ProcessingState::ready;
    publishState(state);
}

void VelmoAudioHandler::onCompleted(bool completed)
{
    // Only a true value means the end was reached. The navigation check stops an end event from
    // starting a second step while a skip is already fetching its episode.
    if (!completed || m_transitioning || m_stopping || m_navigating)
        return;
    kLog.info(QStringLiteral("Item completed"));
    if (m_playlist) {
        move(+1, true);
        return;
    }
    if (!m_currentItem || !m_repository) {
        kLog.info(QStringLiteral("Nothing to play next"));
        auto state = m_playbackState;
        state.playing = true;
        state.processingState = ProcessingState::buffering;
        publishState(state);
        return;
    }
    kLog.info(QStringLiteral("Moving to the next episode"));
    move(+1, true);
}

void VelmoAudioHandler::onInterruption(media_session::InterruptionKind kind, bool begins)
{
    kLog.info(QStringLiteral("Interruption Event: ") + media_session::interruptionKindName(kind)
              + QStringLiteral(", begin=") + flagText(begins));
    if (kind == media_session::InterruptionKind::duck) {
        if (begins)
            m_engine->setVolume(m_engine->volume() / 2);
        return;
    }
    // Any interruption other than ducking pauses a running engine, and nothing here starts it
    // again.
    if (m_engine->isPlaying())
        pause();
}

QCoro::Task<void> VelmoAudioHandler::onEngineError(QString message)
{
    // While a retry is waiting, further errors are ignored, so a burst of messages from one fault
    // uses up one attempt, not several.
    if (m_transitioning || m_stopping || m_retrying || !m_active)
        co_return;
    const QString lower = message.toLower();
    // Tested before the retry limit, because opening the same stream again would meet the same
    // unsupported format.
    if (isCodecOrFormatError(lower)) {
        kLog.error(QStringLiteral("Fatal codec/format error: ") + message + QStringLiteral(". Aborting retries."));
        publishFailure(QStringLiteral("Códec o formato no soportado: ") + message);
        co_await stop();
        co_return;
    }
    // Without a current address there is nothing to replay, so that case ends like an exhausted
    // count: the error is published first and playback is then stopped.
    if (!m_currentUrl || m_retryCount >= kMaxRetries) {
        kLog.error(QStringLiteral("Playback failed, no more retries: ") + message);
        publishFailure(message);
        co_await stop();
        co_return;
    }
    // Not steady playing: the count may fall back only after a replay has played for a while.
    m_retryResetTimer.reset();
    // The wait grows by two seconds with each attempt: 2 s for the first, 4 s for the second, 6 s
    // for the third, as far as kMaxRetries allows.
    const int attempt = ++m_retryCount;
    const std::chrono::seconds delay(2 * attempt);
    auto resume = m_lastPosition;
    // Resuming at the old position would need the same seek again, so any message that mentions
    // seeking makes the replay start at zero.
    if (lower.contains(QLatin1String("seek"))) {
        kLog.warning(QStringLiteral("The error came from seeking: restarting from the beginning"));
        resume = std::chrono::microseconds(0);
    }
    co_await retryAfter(delay, resume);
}

QCoro::Task<void> VelmoAudioHandler::retryAfter(std::chrono::seconds delay, std::chrono::microseconds resumePosition)
{
    QPointer<VelmoAudioHandler> self(this);
    m_retrying = true;
    kLog.warning(QStringLiteral("Error detected. Retrying in ") + QString::number(delay.count())
                 + QStringLiteral("s (Attempt ") + QString::number(m_retryCount) + QStringLiteral("/")
                 + QString::number(kMaxRetries) + QStringLiteral(")... Resume pos: ") + positionText(resumePosition));
    auto state = m_playbackState;
    state.processingState = ProcessingState::buffering;
    publishState(state);

    // Taken before the wait. If stop(), move() or another playMedia() runs in the meantime the
    // number differs, and the retry is dropped instead of replacing what the user chose.
    const quint64 generation = m_generation;
    co_await waitOn(m_clock, delay);
    if (!self)
        co_return;
    // Cleared before the generation check, so that errors are handled again even when this retry
    // is abandoned.
    m_retrying = false;
    if (generation != m_generation) {
        kLog.info(QStringLiteral("Retry abandoned: playback moved on"));
        co_return;
    }
    if (!m_currentItem || !m_serverBaseUrl || !m_currentUrl)
        co_return;
    PlayMediaOptions options;
    options.startPosition = resumePosition;
    // playMedia() overwrites the offline fields from its options, so they are handed back here;
    // otherwise an offline item would be reported to the server after a retry.
    options.offlineServerId = m_offlineServerId;
    options.offlineTotalTicks = m_offlineTotalTicks;
    // Without this playMedia() would reset the count to zero and the retry limit could never be
    // reached.
    options.preserveRetryCount = true;
    const auto replayed = co_await playMedia(*m_currentUrl, *m_currentItem, *m_serverBaseUrl, m_quality, options);
    if (!replayed)
        kLog.error(QStringLiteral("Retry failed"), replayed.error().message());
}

// Reports.

qint64 VelmoAudioHandler::ticksOf(std::chrono::microseconds position) const
{
    // A tick is 100 ns, so a microsecond holds ten: 1.5 s is 1,500,000 microseconds and 15,000,000
    // ticks.
    return position.count() * 10;
}

void VelmoAudioHandler::reportProgress(bool paused)
{
    if (!m_currentItem || !m_active || m_transitioning || m_stopping)
        return;
    // Not awaited, so a slow server cannot hold up playback. The arguments are taken now, and
    // later changes to the current item do not affect a report under way.
    sendProgress(m_repository, m_localProgress, m_offlineServerId, m_currentItem->id, ticksOf(m_engine->position()),
                 m_offlineTotalTicks, paused);
}

void VelmoAudioHandler::startProgressReporting()
{
    // Assigning the handle replaces an earlier timer, so repeated playing events do not leave
    // several timers reporting.
    m_progressTimer = m_clock->startTimer(
        kProgressInterval, [this] { reportProgress(false); }, true);
}

// A pause asks for the final report. playMedia() and stop() do not, because sendStopReport()
// delivers their last position.
void VelmoAudioHandler::stopProgressReporting(bool finalReport)
{
    m_progressTimer.reset();
    if (finalReport)
        reportProgress(true);
}

QCoro::Task<void> VelmoAudioHandler::sendStopReport()
{
    if (!m_currentItem || !m_active)
        co_return;
    // Cleared before the first wait, so a second caller returns at the check above and an item
    // gets a single stop report.
    m_active = false;
    const qint64 ticks = ticksOf(m_lastPosition);
    const QString itemId = m_currentItem->id;
    // All that the report needs is copied before waiting. After the wait no member is read, so the
    // handler may be destroyed meanwhile; callers must still check for that themselves.
    auto repository = m_repository;
    auto local = m_localProgress;
    const auto offline = m_offlineServerId;
    const qint64 total = m_offlineTotalTicks;
    try {
        if (offline)
            co_await local->saveProgress(*offline, itemId, ticks, total);
        else if (repository)
            co_await repository->reportPlaybackStopped(itemId, ticks);
    } catch (...) {
    }
}

// Transitions.

QCoro::Task<Result<void>> VelmoAudioHandler::playMedia(QString url, MediaItem item, QString serverBaseUrl,
                                                       std::optional<settings::QualityProfile> quality,
                                                       PlayMediaOptions options)
{
    // Refused before anything is changed, so the transition or stop in progress continues
    // undisturbed. Callers are told through a failure that isRefusal() recognises.
    if (m_transitioning || m_stopping)
        co_return fail(kTransitionRefused, std::make_exception_ptr(StateError(kTransitionRefused)));
    QPointer<VelmoAudioHandler> self(this);
    auto engine = m_engine;
    const quint64 generation = ++m_generation;
    const auto start = options.startPosition;

    m_transitioning = true;
    m_retryResetTimer.reset();
    if (!options.preserveRetryCount)
        m_retryCount = 0;
    stopProgressReporting(false);
    {
        // Published before the old item is stopped, so listeners see the new start position and
        // buffering at once rather than after the engine has opened.
        auto state = m_playbackState;
        state.playing = false;
        state.position = start;
        state.processingState = ProcessingState::buffering;
        publishState(state);
    }

    // The pointer is tested first, because the generation can be read only while the handler
    // exists. During a transition it is stop() that can raise the generation, as playMedia() and
    // move() turn back at their guards.
    const auto abandoned = [&] { return !self || generation != self->m_generation; };
    const auto finishTransition = [&] {
        if (self)
            self->m_transitioning = false;
    };

    std::optional<Failure> failure;
    // Runs once; the loop exists so that break can leave from any step to the shared ending below.
    do {
        // The outgoing item's report comes before the fields below are overwritten, since it reads
        // the old item, position and offline id.
        co_await sendStopReport();
        if (!self)
            co_return Result<void>{};
        m_active = false;
        if (abandoned())
            break;

        if (const auto stopped = co_await engine->stop(); !stopped && self)
            kLog.warning(QStringLiteral("The engine did not stop: ") + stopped.error().message());
        if (abandoned())
            break;

        // Cleared after the old item has stopped and before the new one opens, so a true value
        // later can only belong to the new item.
        m_engineCompleted = false;
        const auto opened = co_await engine->open(url, start);
        if (abandoned()) {
            // The stop() that superseded this call may have finished before the open did, so the
            // engine has to be stopped again or the abandoned item would keep playing.
            co_await engine->stop();
            break;
        }
        if (!opened) {
            failure = opened.error();
            break;
        }

        // The difference is signed, so both directions are tested: a start of 60 s with the engine
        // still at 0 gives -60 s. The extra seek is made only when the engine did not land within
        // the tolerance.
        const auto offBy = engine->position() - start;
        if (offBy > kSeekTolerance || offBy < -kSeekTolerance) {
            const auto sought = co_await seekWithin(engine, start, m_clock, kSeekTimeout);
            if (!self)
                co_return Result<void>{};
            if (!sought) {
                failure = sought.error();
                break;
            }
        }
        if (abandoned())
            break;

        // The new item's fields are set only after opening and seeking have succeeded. The
        // transition flag is still up, so engine events cannot see them half replaced.
        m_quality = quality.value_or(settings::QualityProfile::direct);
        m_currentUrl = url;
        m_offlineServerId = options.offlineServerId;
        m_offlineTotalTicks = options.offlineTotalTicks.value_or(0);
        m_lastPosition = engine->position();
        updateFromAppItem(item, serverBaseUrl);
        m_active = true;

        if (!m_offlineServerId && m_repository) {
            auto repository = m_repository;
            try {
                // Awaited before progress reporting begins, so the server hears of the start
                // before any progress. An exception from it does not stop playback.
                co_await repository->reportPlaybackStart(item.id);
            } catch (...) {
            }
            if (!self)
                co_return Result<void>{};
        }
        if (generation == m_generation) {
            // Must be lowered before the next call, because onPlayingChanged() returns at once
            // during a transition and would start neither the reports nor the wake lock.
            m_transitioning = false;
            onPlayingChanged(engine->isPlaying());
            // Opened within its last seconds, the item may have ended while it was being opened.
            if (m_engineCompleted) {
                // Queued, because when move() is the caller its navigation flag is still set and a
                // direct call would be ignored. The flag is read again on delivery, and the call
                // is dropped if the handler has been destroyed.
                QMetaObject::invokeMethod(
                    this, [this] { onCompleted(m_engineCompleted); }, Qt::QueuedConnection);
            }
        }
    } while (false);

    // A superseded call ends here too and returns success: it was replaced, not failed, and no
    // error state is published for it.
    if (!failure) {
        finishTransition();
        co_return Result<void>{};
    }

    kLog.error(QStringLiteral("Failed to play media"), failure->message());
    // If the generation has moved on, a stop() has taken over the published state and the engine,
    // and this failure is only returned.
    if (generation == m_generation) {
        m_active = false;
        m_currentUrl.reset();
        // The transition flag is still set, so the engine's own events during this stop cannot
        // overwrite the error state published below.
        co_await engine->stop();
        if (!self)
            co_return std::unexpected(*failure);
        m_wakeLock->setEnabled(false);
        auto state = m_playbackState;
        state.playing = false;
        state.processingState = ProcessingState::error;
        state.errorMessage = loadFailureText(*failure);
        publishState(state);
    }
    finishTransition();
    co_return std::unexpected(*failure);
}

QCoro::Task<void> VelmoAudioHandler::stop()
{
    kLog.info(QStringLiteral("Stop requested"));
    QPointer<VelmoAudioHandler> self(this);
    auto engine = m_engine;
    auto audioSession = m_audioSession;
    // Raised before the first wait: until it is lowered, engine events are ignored and
    // playMedia(), play() and move() turn back.
    m_stopping = true;
    // Invalidates a waiting retry, an opening in progress and an episode lookup, which compare
    // their saved number when they resume.
    ++m_generation;
    m_retryCount = 0;
    m_retryResetTimer.reset();
    stopProgressReporting(false);

    // Has to precede the clearing below, as it needs the current item and its offline id.
    co_await sendStopReport();
    if (!self)
        co_return;
    m_active = false;

    co_await engine->pause();
    if (!self)
        co_return;
    m_wakeLock->setEnabled(false);
    // The audio session is given up only after the engine has been paused, so sound does not
    // continue without it.
    co_await audioSession->setActive(false);
    if (!self)
        co_return;

    publishNowPlaying(std::nullopt);
    m_currentItem.reset();
    setEpisodePlaylist(std::nullopt);
    m_currentUrl.reset();
    m_offlineServerId.reset();
    m_offlineTotalTicks = 0;

    // Lowered before the idle state is published, so a listener that answers it by starting new
    // media is not refused.
    m_stopping = false;
    auto state = m_playbackState;
    state.playing = false;
    state.processingState = ProcessingState::idle;
    publishState(state);
}

QCoro::Task<void> VelmoAudioHandler::play()
{
    // Only an item that has been opened and not yet stopped can be resumed; starting something new
    // goes through playMedia().
    if (m_transitioning || m_stopping || !m_active)
        co_return;
    kLog.info(QStringLiteral("Play requested"));
    QPointer<VelmoAudioHandler> self(this);
    auto engine = m_engine;
    auto audioSession = m_audioSession;
    // The session is requested before the engine starts, and a refusal leaves the engine paused
    // and the published state unchanged.
    const bool granted = co_await audioSession->setActive(true);
    if (!self)
        co_return;
    if (!granted) {
        kLog.warning(QStringLiteral("The audio session was not granted: not playing"));
        co_return;
    }
    co_await engine->play();
}

QCoro::Task<void> VelmoAudioHandler::pause()
{
    kLog.info(QStringLiteral("Pause requested"));
    auto engine = m_engine;
    // Publishes nothing itself. The engine's playing event leads to onPlayingChanged(), which
    // updates the state, sends the paused report and releases the wake lock.
    co_await engine->pause();
}

// Episode changes.

QCoro::Task<void> VelmoAudioHandler::skipToNext()
{
    co_await move(+1);
}

QCoro::Task<void> VelmoAudioHandler::skipToPrevious()
{
    co_await move(-1);
}

QCoro::Task<void> VelmoAudioHandler::move(int direction, bool endOfItem)
{
    if (m_navigating || m_transitioning || m_stopping)
        co_return;
    QPointer<VelmoAudioHandler> self(this);
    m_navigating = true;
    // Drops a retry that is still waiting, which would otherwise bring back the item being left.
    ++m_generation;
    // Stays true on the playlist path, because stepWithPlaylist() ends playback itself past the
    // last entry. Only the path without a list, or an exception, can set it to false.
    bool followed = true;
    try {
        if (m_playlist)
            co_await stepWithPlaylist(direction);
        else
            followed = co_await stepWithoutPlaylist(direction);
    } catch (...) {
        kLog.error(QStringLiteral("Episode change failed"), describeException(std::current_exception()));
        followed = false;
    }
    if (!self)
        co_return;
    // Lowered before finish(), so that a listener to its signal can start another episode change.
    m_navigating = false;
    // At the end of an item, nothing to play next (a movie, the last episode, a catalogue that
    // cannot say) ends playback, the stop report carrying the final position.
    if (!followed && endOfItem)
        co_await finish();
}

QCoro::Task<void> VelmoAudioHandler::finish()
{
    QPointer<VelmoAudioHandler> self(this);
    kLog.info(QStringLiteral("Nothing follows: playback ends"));
    co_await stop();
    // Emitted after stop() has completed, so listeners find the handler idle and its current item
    // cleared.
    if (self)
        Q_EMIT playbackFinished();
}

QCoro::Task<void> VelmoAudioHandler::stepWithPlaylist(int direction)
{
    QPointer<VelmoAudioHandler> self(this);
    // Copied because stop() or setEpisodePlaylist() can replace the member during the waits below.
    const auto playlist = *m_playlist;
    qsizetype found = -1;
    for (qsizetype i = 0; m_currentItem && i < playlist.size(); ++i) {
        // The first entry with the current id counts, so a list holding the same id twice
        // continues from its earlier place.
        if (playlist[i].id == m_currentItem->id) {
            found = i;
            break;
        }
    }
    if (found < 0 || !m_repository || !m_serverBaseUrl)
        co_return;
    // With three entries, stepping on from index 2 gives 3, which equals the size and ends
    // playback, whether the user skipped or the item ended. Stepping back from index 0 gives -1
    // and does nothing.
    const qsizetype target = found + direction;
    if (target < 0)
        co_return;
    if (target >= playlist.size()) {
        co_await finish();
        co_return;
    }

    const MediaItem item = playlist[target];
    // Read after move() has raised it, so a difference later means that something else, such as
    // stop(), took over during the lookups.
    const quint64 generation = m_generation;
    auto repository = m_repository;
    // The index selects the audio stream in the requested address. The watch set after playback
    // starts covers the same preference among the tracks the engine reports.
    const auto audioIndex = co_await resolveAudioStreamIndex(item);
    if (!self)
        co_return;
    const QString url = co_await repository->getStreamUrl(item.id, m_quality, audioIndex);
    if (!self || generation != m_generation)
        co_return;
    const auto played = co_await playMedia(url, item, *m_serverBaseUrl, m_quality);
    if (!self)
        co_return;
    if (!played) {
        kLog.error(QStringLiteral("Failed to play the next item"), played.error().message());
        co_return;
    }
    if (item.seriesId && m_preferences) {
        if (const auto preference = ParsedAudioPreference::parse(m_preferences->getSeriesPreference(*item.seriesId)))
            applyAudioPreference(*preference);
    }
}

// The result tells move() whether it may end playback. False means that no episode could be
// determined; true also covers a destroyed handler, a superseded step and a failed start, where
// ending playback here would be wrong.
QCoro::Task<bool> VelmoAudioHandler::stepWithoutPlaylist(int direction)
{
    QPointer<VelmoAudioHandler> self(this);
    const quint64 generation = m_generation;
    if (!m_currentItem || !m_repository)
        co_return false;
    const bool next = direction > 0;
    kLog.info((next ? QStringLiteral("Fetching the next episode") : QStringLiteral("Fetching the previous episode")));
    auto repository = m_repository;
    const auto current = *m_currentItem;
    // Named, not a conditional inside co_await: g++ 12 mishandles the temporaries of that.
    auto asking = next ? repository->getNextEpisode(current) : repository->getPreviousEpisode(current);
    const auto found = co_await asking;
    if (!self)
        co_return true;
    if (!found) {
        kLog.warning((next ? QStringLiteral("Failed to fetch next episode: ")
                           : QStringLiteral("Failed to fetch previous episode: "))
                     + found.error().message());
        co_return false;
    }
    // The lookup can succeed and still hold no episode, which is a normal end and not logged as a
    // warning.
    if (!*found) {
        kLog.info((next ? QStringLiteral("No next episode") : QStringLiteral("No previous episode")));
        co_return false;
    }
    if (!m_serverBaseUrl) {
        kLog.info(QStringLiteral("No server address to play the episode from"));
        co_return false;
    }
    const MediaItem episode = **found;
    const auto audioIndex = co_await resolveAudioStreamIndex(episode);
    if (!self)
        co_return true;
    const QString url = co_await repository->getStreamUrl(episode.id, m_quality, audioIndex);
    // Reported as followed, so that move() does not call finish() and stop whatever has replaced
    // this step.
    if (!self || generation != m_generation)
        co_return true;
    const auto played = co_await playMedia(url, episode, *m_serverBaseUrl, m_quality);
    if (!self)
        co_return true;
    // A failure has been published as the error state.
    if (!played) {
        kLog.error(QStringLiteral("Failed to play the episode"), played.error().message());
        co_return true;
    }
    if (const auto preference = rememberedChoiceFor(episode, true))
        applyAudioPreference(*preference);
    co_return true;
}

std::optional<ParsedAudioPreference> VelmoAudioHandler::rememberedChoiceFor(const MediaItem &item, bool movieToo) const
{
    if (!m_preferences)
        return std::nullopt;
    // A series id takes precedence over the item's type, so an episode shares one choice with its
    // whole series. Movies are looked up by their own id, and only when the caller asks for them.
    if (item.seriesId)
        return ParsedAudioPreference::parse(m_preferences->getSeriesPreference(*item.seriesId));
    if (movieToo && item.type && item.type->toLower() == QLatin1String("movie"))
        return ParsedAudioPreference::parse(m_preferences->getMoviePreference(item.id));
    return std::nullopt;
}

// An empty result is not an error: the address is then requested without a particular audio
// stream. No remembered choice, a failed lookup and no matching stream all end that way.
QCoro::Task<std::optional<qint64>> VelmoAudioHandler::resolveAudioStreamIndex(MediaItem item)
{
    if (!m_preferences || !m_repository)
        co_return std::nullopt;
    std::optional<QString> remembered;
    if (item.seriesId)
        remembered = m_preferences->getSeriesPreference(*item.seriesId);
    else if (item.type && item.type->toLower() == QLatin1String("movie"))
        remembered = m_preferences->getMoviePreference(item.id);
    // Checked before asking the server, so items without a remembered choice cost no extra
    // request.
    if (!remembered)
        co_return std::nullopt;
    kLog.debug(QStringLiteral("Resolving audio index for preferred language: ") + *remembered);
    auto repository = m_repository;
    const auto info = co_await repository->getPlaybackInfo(item.id);
    if (!info) {
        kLog.warning(QStringLiteral("Failed to fetch playback info to resolve preference: ") + info.error().message());
        co_return std::nullopt;
    }
    // Only the first media source is considered, and it must come with a stream list.
    if (info->mediaSources.isEmpty() || !info->mediaSources.first().mediaStreams)
        co_return std::nullopt;
    const auto preference = ParsedAudioPreference::parse(remembered);
    if (!preference)
        co_return std::nullopt;
    const auto stream = chooseAudioStreamLoosely(*info->mediaSources.first().mediaStreams, *preference);
    if (!stream)
        co_return std::nullopt;
    kLog.info(QStringLiteral("Found matching audio stream index ")
              + (stream->index ? QString::number(*stream->index) : QStringLiteral("null"))
              + QStringLiteral(" for preference ") + preference->toString());
    // A matching stream may itself lack an index, in which case the caller gets an empty result,
    // as if nothing had matched.
    co_return stream->index;
}

void VelmoAudioHandler::applyAudioPreference(ParsedAudioPreference preference)
{
    kLog.debug(QStringLiteral("Applying audio preference: ") + preference.toString());
    // Replacing the pointer destroys the previous watch, which disconnects itself, so a preference
    // still waiting from an earlier item cannot change the track of this one.
    m_audioPreferenceWatch = std::make_unique<AudioPreferenceWatch>(m_engine, std::move(preference), m_clock);
}

} // namespace velmo::player
