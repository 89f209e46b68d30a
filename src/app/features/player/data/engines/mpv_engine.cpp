/*
 * Drives one mpv player through a worker object that lives on its own thread. A request is queued
 * to the worker under a fresh id, and the calling coroutine waits on a Completion kept in a map
 * until the worker's signal with that id completes it. The worker's state signals update the
 * members cached here and go out as the engine's streams. dispose() or the destructor fails what
 * still waits and queues the worker's shutdown, which ends the thread.
 */
#include "app/features/player/data/engines/mpv_engine.h"

#include "app/features/player/data/engines/mpv_core.h"
#include "app/features/player/data/engines/mpv_video_controller.h"
#include "app/features/player/data/engines/mpv_worker.h"
#include "platform/logging/log_category.h"
#include "platform/security/redactor.h"
#include "platform/time/duration_text.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace velmo::player {

namespace {

const LogCategory kLog{QStringLiteral("MpvEngine")};
const QString kDisposed = QStringLiteral("The media engine was disposed");

std::chrono::microseconds fromSeconds(double seconds)
{
    // Rounds to the nearest microsecond: 1.2345678 s becomes 1234568.
    return std::chrono::microseconds{std::llround(seconds * 1'000'000.0)};
}

QString secondsText(std::chrono::microseconds value)
{
    // Six decimals keep every microsecond and the fixed format avoids an exponent: 1500000 gives
    // "1.500000".
    return QString::number(static_cast<double>(value.count()) / 1'000'000.0, 'f', 6);
}

QString optionalText(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("null"));
}

QString describeTracks(const QList<EngineTrack> &tracks)
{
    QStringList parts;
    for (const auto &track : tracks)
        parts.append(track.toString());
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool containsTrack(const QList<EngineTrack> &tracks, const QString &id)
{
    return std::any_of(tracks.begin(), tracks.end(), [&](const EngineTrack &t) { return t.id == id; });
}

} // namespace

MpvEngine::MpvEngine(bool enableHardwareAcceleration, QObject *parent)
    : MpvEngine(MpvEngineOptions{.enableHardwareAcceleration = enableHardwareAcceleration}, parent)
{}

MpvEngine::MpvEngine(MpvEngineOptions options, QObject *parent)
    : IMediaEngine(parent), m_clock(options.clock ? options.clock : Clock::system()),
      m_video(std::make_shared<MpvVideoController>()), m_thread(std::make_unique<QThread>())
{
    // The worker's signals cross threads as queued events, and Qt must know these argument types
    // to copy them.
    qRegisterMetaType<EngineTracks>();
    qRegisterMetaType<EngineTrackSelection>();
    qRegisterMetaType<EngineError>();
    qRegisterMetaType<std::optional<QString>>();

    kLog.info(QStringLiteral("Initializing engine (enableHardwareAcceleration: ")
              + (options.enableHardwareAcceleration ? QStringLiteral("true") : QStringLiteral("false"))
              + QStringLiteral(")..."));

    MpvWorkerConfig config;
    config.enableHardwareAcceleration = options.enableHardwareAcceleration;
    config.extraOptions = std::move(options.extraOptions);
    config.surfaceWait = options.surfaceWait;
    m_worker = std::make_unique<MpvWorker>(std::move(config), m_video);
    m_thread->setObjectName(QStringLiteral("mpv-client"));
    // From here the worker belongs to the other thread, so its methods are called only through
    // queued invocations. Qt refuses to move an object that has a parent, which is why a
    // unique_ptr owns it.
    m_worker->moveToThread(m_thread.get());
    // Connected before the thread starts, so not even the first signal is missed.
    connectWorker();
    // Made before the thread starts, so its end cannot slip by unseen.
    connect(m_thread.get(), &QThread::finished, this, [this] {
        // The member is emptied before the completion runs, so the same wait cannot be completed a
        // second time from the destructor.
        if (m_threadEnded)
            std::exchange(m_threadEnded, std::nullopt)->complete();
    });
    m_thread->start();
}

MpvEngine::~MpvEngine()
{
    // Set before anything is completed: an open() that resumes then skips its log, and a dispose()
    // that resumes leaves the worker alone while its thread may still be running.
    m_destroying = true;
    m_subtitlePoll.reset();
    failAllPending(kDisposed);
    if (m_threadEnded)
        std::exchange(m_threadEnded, std::nullopt)->complete();
    if (!m_disposed) {
        // Not disposed: release the player before the process goes on without it.
        QMetaObject::invokeMethod(m_worker.get(), &MpvWorker::shutdown, Qt::QueuedConnection);
    }
    // The worker ends its thread once the player is released (a shutdown is queued by now).
    // Nothing it does on the way waits for this thread.
    m_thread->wait();
}

// The engine is the receiver of every connection, so the handlers run on the engine's thread and
// the cached members need no lock.
void MpvEngine::connectWorker()
{
    MpvWorker *worker = m_worker.get();
    connect(worker, &MpvWorker::started, this, [](const QString &error) {
        if (!error.isEmpty())
            kLog.error(QStringLiteral("The player could not start"), error);
    });
    connect(worker, &MpvWorker::replied, this, &MpvEngine::onReplied);
    connect(worker, &MpvWorker::propertyRead, this, &MpvEngine::onPropertyRead);
    connect(worker, &MpvWorker::loadReady, this, [this](quint64 id) { onLoadFinished(id, {}); });
    connect(worker, &MpvWorker::loadFailed, this,
            [this](quint64 id, const QString &message) { onLoadFinished(id, fail(message)); });
    connect(worker, &MpvWorker::fileStarted, this, [this](double startSeconds) {
        // The false is sent only after an earlier true, when another file starts once playback had
        // completed.
        if (m_completed) {
            m_completed = false;
            Q_EMIT completedStream(false);
        }
        // The position jumps to the requested start at once, without waiting for the first
        // position report of the new file.
        const auto start = fromSeconds(startSeconds);
        if (start != m_position) {
            m_position = start;
            Q_EMIT positionStream(m_position);
        }
    });
    connect(worker, &MpvWorker::positionChanged, this, [this](double seconds) {
        const auto position = fromSeconds(seconds);
        if (position == m_position)
            return;
        m_position = position;
        Q_EMIT positionStream(m_position);
    });
    connect(worker, &MpvWorker::durationChanged, this, [this](double seconds) {
        // A negative duration counts as zero: -1.0 is stored as 0.
        const auto duration = fromSeconds(std::max(0.0, seconds));
        if (duration == m_duration)
            return;
        m_duration = duration;
        Q_EMIT durationStream(m_duration);
    });
    connect(worker, &MpvWorker::playingChanged, this, [this](bool playing) {
        // Kept for playOrPause(), and sent on even when the value is unchanged, unlike position,
        // duration and volume.
        m_playing = playing;
        Q_EMIT playingStream(playing);
    });
    connect(worker, &MpvWorker::bufferingChanged, this, [this](bool buffering) {
        m_buffering = buffering;
        Q_EMIT bufferingStream(buffering);
    });
    connect(worker, &MpvWorker::volumeChanged, this, [this](double volume) {
        if (volume == m_volume)
            return;
        m_volume = volume;
        Q_EMIT volumeStream(volume);
    });
    connect(worker, &MpvWorker::tracksChanged, this, &MpvEngine::onTracksChanged);
    // Only stored here; the timer of startSubtitlePoll() sends it out.
    connect(worker, &MpvWorker::subtitleTextChanged, this,
            [this](const std::optional<QString> &text) { m_subtitleText = text; });
    connect(worker, &MpvWorker::playbackError, this,
            [this](const QString &message) { Q_EMIT errorStream(EngineError{message}); });
    connect(worker, &MpvWorker::audioOutputUnavailable, this, &IMediaEngine::audioOutputUnavailable);
    connect(worker, &MpvWorker::completed, this, [this] {
        m_completed = true;
        Q_EMIT completedStream(true);
    });
}

std::shared_ptr<IVideoController> MpvEngine::videoController() const
{
    return m_video;
}

// Call this before the request is queued, so the answer finds its entry. The copy in the map and
// the returned one stand for the same wait: completing the first in onReplied() wakes whoever
// waits on the second.
Completion<int> MpvEngine::expectReply(quint64 requestId)
{
    Completion<int> reply;
    m_replies.emplace(requestId, reply);
    return reply;
}

void MpvEngine::onReplied(quint64 requestId, int mpvError)
{
    const auto found = m_replies.find(requestId);
    // An unknown id is dropped: failAllPending() has already answered that request.
    if (found == m_replies.end())
        return;
    // Taken out of the map before it is completed, so code that resumes from it can add or fail
    // requests without meeting this entry again.
    auto reply = std::move(found->second);
    m_replies.erase(found);
    reply.complete(mpvError);
}

void MpvEngine::onPropertyRead(quint64 requestId, const std::optional<QString> &value)
{
    const auto found = m_propertyReads.find(requestId);
    if (found == m_propertyReads.end())
        return;
    auto read = std::move(found->second);
    m_propertyReads.erase(found);
    read.complete(value);
}

// Ends a load with whichever outcome comes first: ready, failed or timed out. The entry is erased
// with it, so a later outcome for the same id finds nothing and is ignored.
void MpvEngine::onLoadFinished(quint64 requestId, Result<void> result)
{
    const auto found = m_loads.find(requestId);
    if (found == m_loads.end())
        return;
    auto load = std::move(found->second);
    m_loads.erase(found);
    load.complete(std::move(result));
}

void MpvEngine::onTracksChanged(const EngineTracks &tracks, const EngineTrackSelection &selection)
{
    // Tracks and selection arrive together but are compared apart, so choosing another track does
    // not send the unchanged list again.
    if (tracks != m_tracks) {
        m_tracks = tracks;
        Q_EMIT tracksStream(m_tracks);
    }
    if (selection != m_selection) {
        m_selection = selection;
        Q_EMIT trackSelectionStream(m_selection);
    }
}

void MpvEngine::failAllPending(const QString &message)
{
    // Each map is emptied before its waiters are completed, so the loop does not run over a map
    // that a resumed coroutine changes. The -1 stands for no mpv result; it only has to be
    // negative to count as a failure for the waiting request.
    auto replies = std::exchange(m_replies, {});
    for (auto &[id, reply] : replies)
        reply.complete(-1);
    auto loads = std::exchange(m_loads, {});
    for (auto &[id, load] : loads)
        load.complete(fail(message));
    auto reads = std::exchange(m_propertyReads, {});
    for (auto &[id, read] : reads)
        read.complete(std::nullopt);
}

// Sets one mpv property and completes when the worker has replied; play(), pause(), the volume and
// the track choices all go through here.
QCoro::Task<Result<void>> MpvEngine::setMpvProperty(QString name, QString value)
{
    if (!isUsable())
        co_return fail(kDisposed);
    const quint64 id = m_nextRequestId++;
    auto reply = expectReply(id);
    MpvWorker *worker = m_worker.get();
    // The texts are captured by value because the call runs later, on the worker's thread.
    QMetaObject::invokeMethod(
        worker, [worker, id, name, value] { worker->setProperty(id, name, value); }, Qt::QueuedConnection);
    const int error = co_await reply.wait();
    // A negative code means failure. After dispose() the code is the -1 of failAllPending(), so
    // the disposed text is given in place of an mpv one.
    if (error < 0)
        co_return fail(m_disposed ? kDisposed : mpvErrorText(error));
    co_return {};
}

QCoro::Task<Result<void>> MpvEngine::runMpvCommand(QStringList arguments)
{
    if (!isUsable())
        co_return fail(kDisposed);
    const quint64 id = m_nextRequestId++;
    auto reply = expectReply(id);
    MpvWorker *worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker, [worker, id, arguments] { worker->command(id, arguments); }, Qt::QueuedConnection);
    // The same reply map and error rule as for a property: zero or more is success.
    const int error = co_await reply.wait();
    if (error < 0)
        co_return fail(m_disposed ? kDisposed : mpvErrorText(error));
    co_return {};
}

QCoro::Task<std::optional<QString>> MpvEngine::readMpvPropertyForDiagnostics(QString name)
{
    // An engine that cannot be used gives no value, as does one torn down during the read; the
    // caller cannot tell these apart.
    if (!isUsable())
        co_return std::nullopt;
    const quint64 id = m_nextRequestId++;
    Completion<std::optional<QString>> read;
    m_propertyReads.emplace(id, read);
    MpvWorker *worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker, [worker, id, name] { worker->readProperty(id, name); }, Qt::QueuedConnection);
    co_return co_await read.wait();
}

void MpvEngine::startSubtitlePoll()
{
    // Sends the latest text on each tick, whether or not it changed. Assigning the new handle
    // releases the timer of an earlier open().
    m_subtitlePoll = m_clock->startTimer(
        kSubtitlePollInterval, [this] { Q_EMIT subtitleTextStream(m_subtitleText); }, true);
}

// Queues the load and completes when the worker reports it ready or failed, or when the time limit
// passes.
QCoro::Task<Result<void>> MpvEngine::open(QString address, Microseconds start)
{
    // The logger masks the "api_key" value (and every other secret) of the address.
    kLog.info(QStringLiteral("Opening URL: ") + security::redact(address) + QStringLiteral(" (Start: ")
              + durationText(start, DurationStyle::preciseClock) + QStringLiteral(")"));
    if (!isUsable())
        co_return fail(kDisposed);
    startSubtitlePoll();

    const quint64 id = m_nextRequestId++;
    Completion<Result<void>> ready;
    m_loads.emplace(id, ready);
    // The engine may be destroyed while the load is pending, so both the timer and the code after
    // the wait check this pointer.
    QPointer<MpvEngine> self(this);
    // Started before the load is queued, so the limit also covers the time the request waits for
    // the worker.
    auto timeout = m_clock->startTimer(std::chrono::duration_cast<Clock::Duration>(kOpenTimeout), [self, id] {
        if (!self)
            return;
        // The worker is told to drop the load first, then the wait is failed. If its answer is
        // already on the way, onLoadFinished() no longer finds the id.
        QMetaObject::invokeMethod(
            self->m_worker.get(), [worker = self->m_worker.get(), id] { worker->forgetLoad(id); },
            Qt::QueuedConnection);
        self->onLoadFinished(id, fail(QStringLiteral("Timed out after 30 s waiting for the media to load")));
    });
    MpvWorker *worker = m_worker.get();
    // The worker takes seconds: 90000000 microseconds become 90.0.
    const double startSeconds = static_cast<double>(start.count()) / 1'000'000.0;
    QMetaObject::invokeMethod(
        worker, [worker, id, address, startSeconds] { worker->load(id, address, startSeconds); }, Qt::QueuedConnection);

    Result<void> result = co_await ready.wait();
    // Releases the timer now that the load has an outcome. It is a local, so this needs no living
    // engine.
    timeout.reset();
    if (!result && self && !self->m_destroying)
        kLog.error(QStringLiteral("Failed to open: ") + security::redact(address), result.error().message());
    co_return result;
}

QCoro::Task<Result<void>> MpvEngine::play()
{
    kLog.info(QStringLiteral("Play requested."));
    co_return co_await setMpvProperty(QStringLiteral("pause"), QStringLiteral("no"));
}

QCoro::Task<Result<void>> MpvEngine::pause()
{
    kLog.info(QStringLiteral("Pause requested."));
    co_return co_await setMpvProperty(QStringLiteral("pause"), QStringLiteral("yes"));
}

QCoro::Task<Result<void>> MpvEngine::playOrPause()
{
    // The state last reported by the worker, read once so that the log and the request agree.
    const bool playing = m_playing;
    kLog.info(QStringLiteral("PlayOrPause requested. Current: ")
              + (playing ? QStringLiteral("true") : QStringLiteral("false")));
    co_return co_await setMpvProperty(QStringLiteral("pause"), playing ? QStringLiteral("yes") : QStringLiteral("no"));
}

QCoro::Task<Result<void>> MpvEngine::stop()
{
    kLog.info(QStringLiteral("Stop requested."));
    QStringList arguments{QStringLiteral("stop")};
    co_return co_await runMpvCommand(std::move(arguments));
}

QCoro::Task<Result<void>> MpvEngine::seek(Microseconds position)
{
    kLog.info(QStringLiteral("Seek to ") + durationText(position, DurationStyle::preciseClock)
              + QStringLiteral(" requested."));
    // The position counts from the start of the media, not from the current place: 90 s is sent as
    // "seek", "90.000000", "absolute".
    QStringList arguments{QStringLiteral("seek"), secondsText(position), QStringLiteral("absolute")};
    co_return co_await runMpvCommand(std::move(arguments));
}

QCoro::Task<Result<void>> MpvEngine::setVolume(double volume)
{
    kLog.info(QStringLiteral("Set volume to ") + QString::number(volume) + QStringLiteral(" requested."));
    // The log shows the requested value, the player gets the limited one: 130 is sent as
    // "100.000".
    const double clamped = std::clamp(volume, 0.0, 100.0);
    co_return co_await setMpvProperty(QStringLiteral("volume"), QString::number(clamped, 'f', 3));
}

QCoro::Task<Result<void>> MpvEngine::setAudioTrack(EngineTrack track)
{
    kLog.info(QStringLiteral("Set Audio Track: ") + optionalText(track.title) + QStringLiteral(" (ID: ") + track.id
              + QStringLiteral(")"));
    kLog.info(QStringLiteral("Detected tracks: ") + describeTracks(m_tracks.audio));
    // Looked up before the wait, as the track list can change during it. The result only chooses
    // the log line; the id is sent to mpv either way.
    const bool matched = containsTrack(m_tracks.audio, track.id);
    QPointer<MpvEngine> self(this);
    auto result = co_await setMpvProperty(QStringLiteral("aid"), track.id);
    if (!self)
        co_return result;
    if (result) {
        if (matched)
            kLog.debug(QStringLiteral("Audio track set via match: ") + track.id);
        else
            kLog.info(QStringLiteral("Audio track set via property (aid=") + track.id + QStringLiteral(")"));
        co_return result;
    }
    kLog.error(QStringLiteral("Failed to set audio track (aid=") + track.id + QStringLiteral(")"),
               result.error().message());
    // After a failure mpv is asked to choose the audio track itself. The outcome of that is
    // ignored and the caller still gets the first error.
    if (self->isUsable())
        co_await self->setMpvProperty(QStringLiteral("aid"), QStringLiteral("auto"));
    co_return result;
}

QCoro::Task<Result<void>> MpvEngine::setSubtitleTrack(EngineTrack track)
{
    kLog.info(QStringLiteral("Set Subtitle Track: ") + optionalText(track.title) + QStringLiteral(" (ID: ") + track.id
              + QStringLiteral(")"));
    // "no" turns subtitles off in mpv and is not the id of a track, so it skips the lookup.
    if (track.id == QLatin1String("no"))
        co_return co_await setMpvProperty(QStringLiteral("sid"), QStringLiteral("no"));
    const bool matched = containsTrack(m_tracks.subtitle, track.id);
    QPointer<MpvEngine> self(this);
    // Unlike for audio, a failure here is logged and returned with no fallback to an automatic
    // choice.
    auto result = co_await setMpvProperty(QStringLiteral("sid"), track.id);
    if (!self)
        co_return result;
    if (!result)
        kLog.error(QStringLiteral("Failed to set subtitle track (sid=") + track.id + QStringLiteral(")"),
                   result.error().message());
    else if (matched)
        kLog.debug(QStringLiteral("Subtitle track set via match: ") + track.id);
    else
        kLog.info(QStringLiteral("Subtitle track set via property (sid=") + track.id + QStringLiteral(")"));
    co_return result;
}

QCoro::Task<void> MpvEngine::dispose()
{
    // A second call returns at once, even while the first still waits for the thread to end.
    if (m_disposed)
        co_return;
    kLog.info(QStringLiteral("Disposing engine."));
    // Set before the pending requests are failed, so that they report the disposed text.
    m_disposed = true;
    m_subtitlePoll.reset();
    failAllPending(kDisposed);

    QPointer<MpvEngine> self(this);
    Completion<void> ended;
    // Stored before the shutdown is queued, so the thread's finished handler has it to complete.
    m_threadEnded = ended;
    QMetaObject::invokeMethod(m_worker.get(), &MpvWorker::shutdown, Qt::QueuedConnection);
    co_await ended.wait();
    // The destructor may have completed this wait itself; the worker is then no longer this
    // coroutine's to delete.
    if (!self || self->m_destroying)
        co_return;
    // The thread has finished: the worker can go from here.
    self->m_worker.reset();
}

} // namespace velmo::player
