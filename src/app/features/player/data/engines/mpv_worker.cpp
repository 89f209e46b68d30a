#include "app/features/player/data/engines/mpv_worker.h"

#include "app/features/player/data/engines/mpv_core.h"
#include "app/features/player/data/engines/mpv_library.h"
#include "app/features/player/data/engines/mpv_video_controller.h"
#include "platform/logging/log_category.h"
#include "platform/logging/logger.h"
#include "platform/security/redactor.h"
#include "platform/time/duration_text.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velmo::player {

namespace {

const LogCategory kLog{QStringLiteral("MpvEngine")};

// Ids of the observed properties; events are dispatched on these, never on property names.
enum ObserveId : quint64 {
    ObserveTimePos = 1,
    ObserveDuration,
    ObservePause,
    ObservePausedForCache,
    ObserveVolume,
    ObserveTrackList,
    ObserveSubText,
    ObserveCurrentAo,
};

constexpr quint64 kPreloadedHookId = 1;
// Requests of the worker itself (replies are not passed on).
constexpr quint64 kInternalRequest = 0;

// An end of file this much before the known duration means the stream was cut off.
double earlyEndTolerance(double duration)
{
    return std::max(5.0, duration / 100.0);
}

// Error-level lines of these log sources come from decoder and hardware-decoding probing; they
// do not explain why a file failed to load or play.
bool isDecoderNoise(const QString &prefix, const QString &text)
{
    if (prefix == QLatin1String("ffmpeg") && text.startsWith(QLatin1String("AVHWDeviceContext")))
        return true;
    static const QStringList noisy = {QStringLiteral("vd"),           QStringLiteral("ffmpeg/video"),
                                      QStringLiteral("vaapi"),        QStringLiteral("vdpau"),
                                      QStringLiteral("cuda"),         QStringLiteral("vulkan"),
                                      QStringLiteral("drm"),          QStringLiteral("hwdec"),
                                      QStringLiteral("ffmpeg/audio"), QStringLiteral("ad")};
    for (const auto &source : noisy) {
        if (prefix == source || prefix.startsWith(source + QLatin1Char('/')))
            return true;
    }
    return false;
}

const mpv_node *mapValue(const mpv_node &map, const char *key)
{
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i) {
        if (qstrcmp(map.u.list->keys[i], key) == 0)
            return &map.u.list->values[i];
    }
    return nullptr;
}

std::optional<QString> stringValue(const mpv_node &map, const char *key)
{
    const mpv_node *value = mapValue(map, key);
    if (!value || value->format != MPV_FORMAT_STRING || !value->u.string)
        return std::nullopt;
    return QString::fromUtf8(value->u.string);
}

std::optional<qint64> intValue(const mpv_node &map, const char *key)
{
    const mpv_node *value = mapValue(map, key);
    if (!value || value->format != MPV_FORMAT_INT64)
        return std::nullopt;
    return value->u.int64;
}

bool flagValue(const mpv_node &map, const char *key)
{
    const mpv_node *value = mapValue(map, key);
    return value && value->format == MPV_FORMAT_FLAG && value->u.flag != 0;
}

// "1:02:03", to the nearest second.
QString formatSeconds(double seconds)
{
    return durationText(std::chrono::seconds(std::llround(seconds)), DurationStyle::clock);
}

} // namespace

MpvWorker::MpvWorker(MpvWorkerConfig config, std::shared_ptr<MpvVideoController> video)
    : m_config(std::move(config)), m_video(std::move(video))
{
    // Surfaces come and go before the player starts too: the first one starts it.
    QPointer<MpvWorker> self(this);
    m_video->setChangeListener([self] {
        // Any thread; only posts. Cleared before the worker goes.
        QMetaObject::invokeMethod(self.data(), &MpvWorker::videoOutputsChanged, Qt::QueuedConnection);
    });
}

MpvWorker::~MpvWorker()
{
    // shutdown() normally ran already; this covers a worker destroyed without it. Its reports
    // would reach an engine that is itself going.
    m_video->setChangeListener({});
    if (m_core) {
        blockSignals(true);
        shutdown();
    }
}

const MpvLibrary &MpvWorker::mpv() const
{
    return m_core->library();
}

bool MpvWorker::setOption(const char *name, const QString &value)
{
    const int error = mpv().mpv_set_option_string(m_core->handle(), name, value.toUtf8().constData());
    if (error < 0) {
        kLog.warning(QStringLiteral("Failed to set MPV option ") + QString::fromUtf8(name) + QStringLiteral(": ")
                     + mpvErrorText(error));
        return false;
    }
    return true;
}

bool MpvWorker::ensureStarted()
{
    if (m_core)
        return true;
    if (m_startAttempted)
        return false;
    m_startAttempted = true;
    auto core = MpvCore::create();
    if (!core) {
        kLog.error(core.error().message());
        Q_EMIT started(core.error().message());
        return false;
    }
    m_core = std::move(*core);
    mpv_handle *handle = m_core->handle();

    // Creation options. The picture goes only to our render API surfaces; subtitles are drawn by
    // the video view from the subtitle text, not into the picture by libass. libmpv runs no
    // external program, script or configuration file of its own.
    setOption("title", QStringLiteral("Korvel Velmo"));
    setOption("demuxer-max-bytes", QStringLiteral("67108864"));
    setOption("demuxer-max-back-bytes", QStringLiteral("67108864"));
    setOption("vo", QStringLiteral("libmpv"));
    setOption("sub-ass", QStringLiteral("no"));
    setOption("sub-visibility", QStringLiteral("no"));
    setOption("ytdl", QStringLiteral("no"));
    setOption("load-scripts", QStringLiteral("no"));
    setOption("config", QStringLiteral("no"));
    // Track choices made for one item do not carry over to the next one.
    setOption("reset-on-next-file", QStringLiteral("aid,sid"));
    // An audio device that cannot start leaves the picture playing, without sound, instead of
    // dropping the audio track (which the player would choose again, and again).
    setOption("audio-fallback-to-null", QStringLiteral("yes"));
    // A subtitle chosen (or a seek made) in the middle of a long cue shows that cue: where the
    // file's index says which cluster holds the cue, the demuxer reads from there (up to two
    // minutes back) instead of only one second back, and misses nothing shorter.
    setOption("demuxer-mkv-subtitle-preroll-secs-index", QStringLiteral("120"));
    for (const auto &[name, value] : m_config.extraOptions)
        setOption(name.toUtf8().constData(), value);

    const int initError = mpv().mpv_initialize(handle);
    if (initError < 0) {
        const QString message = QStringLiteral("Could not start the mpv player: ") + mpvErrorText(initError);
        kLog.error(message);
        m_core.reset();
        Q_EMIT started(message);
        return false;
    }

    const std::pair<const char *, QString> properties[] = {
        {"force-seekable", QStringLiteral("yes")},
        {"hr-seek", QStringLiteral("yes")},
        {"network-timeout", QStringLiteral("20")},
        {"cache", QStringLiteral("yes")},
        {"demuxer-max-bytes", QStringLiteral("64000000")},
        {"demuxer-max-back-bytes", QStringLiteral("16000000")},
        {"volume-max", QStringLiteral("100")},
        {"audio-pitch-correction", QStringLiteral("yes")},
        {"hwdec", m_config.enableHardwareAcceleration ? QStringLiteral("auto-safe") : QStringLiteral("no")},
        {"audio-channels", QStringLiteral("auto-safe")},
        {"hwdec-codecs", QStringLiteral("all")},
    };
    for (const auto &[name, value] : properties) {
        const int error = mpv().mpv_set_property_string(handle, name, value.toUtf8().constData());
        if (error < 0)
            kLog.warning(QStringLiteral("Failed to set MPV properties: ") + QString::fromUtf8(name)
                         + QStringLiteral(": ") + mpvErrorText(error));
    }

    mpv().mpv_observe_property(handle, ObserveTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv().mpv_observe_property(handle, ObserveDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv().mpv_observe_property(handle, ObservePause, "pause", MPV_FORMAT_FLAG);
    mpv().mpv_observe_property(handle, ObservePausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv().mpv_observe_property(handle, ObserveVolume, "volume", MPV_FORMAT_DOUBLE);
    mpv().mpv_observe_property(handle, ObserveTrackList, "track-list", MPV_FORMAT_NODE);
    mpv().mpv_observe_property(handle, ObserveSubText, "sub-text", MPV_FORMAT_STRING);
    mpv().mpv_observe_property(handle, ObserveCurrentAo, "current-ao", MPV_FORMAT_STRING);
    // The null output is the fallback of a device that failed, unless it was asked for.
    if (char *outputs = mpv().mpv_get_property_string(handle, "options/ao")) {
        m_nullAudioAsked = QString::fromUtf8(outputs).split(QLatin1Char(',')).contains(QStringLiteral("null"));
        mpv().mpv_free(outputs);
    }
    mpv().mpv_hook_add(handle, kPreloadedHookId, "on_preloaded", 0);
    mpv().mpv_request_log_messages(handle, "warn");

    m_hookTimer = new QTimer(this);
    m_hookTimer->setSingleShot(true);
    connect(m_hookTimer, &QTimer::timeout, this, &MpvWorker::releaseHeldHook);

    m_video->setCore(m_core);
    mpv().mpv_set_wakeup_callback(handle, &MpvWorker::onWakeup, this);
    Q_EMIT started(QString());
    drain();
    return m_core != nullptr;
}

void MpvWorker::onWakeup(void *self)
{
    // Runs on a libmpv thread: no libmpv calls here, only a posted drain.
    auto *worker = static_cast<MpvWorker *>(self);
    if (!worker->m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(worker, &MpvWorker::drain, Qt::QueuedConnection);
}

void MpvWorker::drain()
{
    m_drainQueued = false;
    if (!m_core)
        return;
    while (true) {
        const mpv_event *event = mpv().mpv_wait_event(m_core->handle(), 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
        if (!m_core)
            break;
    }
    reportDeferredErrors();
}

void MpvWorker::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event.reply_userdata, *static_cast<const mpv_event_property *>(event.data));
        break;
    case MPV_EVENT_LOG_MESSAGE:
        handleLogMessage(*static_cast<const mpv_event_log_message *>(event.data));
        break;
    case MPV_EVENT_COMMAND_REPLY:
        handleCommandReply(event.reply_userdata, event.error,
                           static_cast<const mpv_event_command *>(event.data)->result);
        break;
    case MPV_EVENT_SET_PROPERTY_REPLY:
        if (event.reply_userdata != kInternalRequest)
            Q_EMIT replied(event.reply_userdata, event.error);
        break;
    case MPV_EVENT_START_FILE: {
        m_currentEntry = static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id;
        m_fileLoaded = false;
        m_videoOff = false;
        m_restarting = true;
        m_duration = 0;
        const double start = m_load && m_load->entryId == m_currentEntry ? m_load->startSeconds : 0;
        m_position = start;
        Q_EMIT fileStarted(start);
        updateBuffering();
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        m_fileLoaded = true;
        updatePlaying();
        checkLoadReady();
        break;
    case MPV_EVENT_SEEK:
        m_restarting = true;
        updateBuffering();
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        m_restarting = false;
        updateBuffering();
        break;
    case MPV_EVENT_END_FILE:
        handleEndFile(*static_cast<const mpv_event_end_file *>(event.data));
        break;
    case MPV_EVENT_HOOK:
        handlePreloadedHook(static_cast<const mpv_event_hook *>(event.data)->id);
        break;
    case MPV_EVENT_SHUTDOWN:
        kLog.warning(QStringLiteral("The mpv core shut down"));
        break;
    default:
        break;
    }
}

void MpvWorker::handlePropertyChange(quint64 observeId, const mpv_event_property &property)
{
    const bool available = property.format != MPV_FORMAT_NONE && property.data;
    switch (static_cast<ObserveId>(observeId)) {
    case ObserveTimePos:
        // Unavailable between files: keep the last position (the end-of-file check needs it).
        if (available && property.format == MPV_FORMAT_DOUBLE) {
            m_position = *static_cast<const double *>(property.data);
            Q_EMIT positionChanged(m_position);
        }
        break;
    case ObserveDuration:
        m_duration =
            available && property.format == MPV_FORMAT_DOUBLE ? *static_cast<const double *>(property.data) : 0.0;
        Q_EMIT durationChanged(m_duration);
        checkLoadReady();
        break;
    case ObservePause:
        // MPV_FORMAT_FLAG is an int.
        m_paused = available && property.format == MPV_FORMAT_FLAG && *static_cast<const int *>(property.data) != 0;
        updatePlaying();
        break;
    case ObservePausedForCache:
        m_pausedForCache =
            available && property.format == MPV_FORMAT_FLAG && *static_cast<const int *>(property.data) != 0;
        updateBuffering();
        break;
    case ObserveVolume:
        if (available && property.format == MPV_FORMAT_DOUBLE)
            Q_EMIT volumeChanged(*static_cast<const double *>(property.data));
        break;
    case ObserveTrackList:
        if (available && property.format == MPV_FORMAT_NODE)
            publishTracks(*static_cast<const mpv_node *>(property.data));
        else
            publishTracks(mpv_node{});
        break;
    case ObserveSubText: {
        std::optional<QString> text;
        if (available && property.format == MPV_FORMAT_STRING) {
            const char *value = *static_cast<char *const *>(property.data);
            // Content shown to the user, not a log line: never masked.
            if (value && *value)
                text = QString::fromUtf8(value);
        }
        Q_EMIT subtitleTextChanged(text);
        break;
    }
    case ObserveCurrentAo:
        if (available && property.format == MPV_FORMAT_STRING && !m_nullAudioAsked) {
            const char *value = *static_cast<char *const *>(property.data);
            if (value && qstrcmp(value, "null") == 0) {
                kLog.warning(QStringLiteral("No audio device could be opened: playing without sound"));
                Q_EMIT audioOutputUnavailable();
            }
        }
        break;
    }
}

void MpvWorker::handleLogMessage(const mpv_event_log_message &message)
{
    const QString prefix = QString::fromUtf8(message.prefix);
    const QString text = security::redact(QString::fromUtf8(message.text).trimmed());
    const QString line = kLog.prefix() + QStringLiteral("mpv/") + prefix + QStringLiteral(": ") + text;
    switch (message.log_level) {
    case MPV_LOG_LEVEL_FATAL:
    case MPV_LOG_LEVEL_ERROR:
        logger().error(line);
        if (!isDecoderNoise(prefix, text)) {
            // The first line of a burst names the cause; the later ones repeat the consequence.
            const auto now = std::chrono::steady_clock::now();
            if (m_lastErrorLine.isEmpty() || now - m_lastErrorTime > std::chrono::seconds(1))
                m_lastErrorLine = text;
            m_lastErrorTime = now;
        }
        break;
    case MPV_LOG_LEVEL_WARN:
        logger().warning(line);
        break;
    case MPV_LOG_LEVEL_INFO:
        logger().info(line);
        break;
    default:
        logger().debug(line);
        break;
    }
}

void MpvWorker::handleCommandReply(quint64 requestId, int error, const mpv_node &result)
{
    if (requestId == kInternalRequest)
        return;
    if (m_load && m_load->requestId == requestId && m_load->entryId < 0) {
        if (error < 0) {
            failLoad(mpvErrorText(error));
            return;
        }
        m_load->entryId = intValue(result, "playlist_entry_id").value_or(-1);
        checkLoadReady();
        return;
    }
    Q_EMIT replied(requestId, error);
}

void MpvWorker::handleEndFile(const mpv_event_end_file &endFile)
{
    const bool current = endFile.playlist_entry_id == m_currentEntry;
    const bool pendingHere = m_load && m_load->entryId == endFile.playlist_entry_id;
    if (current) {
        m_currentEntry = -1;
        m_fileLoaded = false;
        m_restarting = false;
        if (m_heldHook) {
            // The hook of a file that is gone needs no answer, but an answer does no harm.
            releaseHeldHook();
        }
        updatePlaying();
        updateBuffering();
    }

    const bool videoGone = endFile.reason == MPV_END_FILE_REASON_ERROR && endFile.error == MPV_ERROR_VO_INIT_FAILED
        && m_video->renderContextCount() == 0;
    if (videoGone && !pendingHere) {
        // The last video surface went away while the picture was still in use.
        kLog.warning(QStringLiteral("Playback stopped: the video surface was closed"));
        return;
    }

    // An audio output that could not start leaves its error on the file even though the picture
    // played on to the end: that end is the end of the item.
    const bool endedWithoutSound = endFile.reason == MPV_END_FILE_REASON_ERROR
        && endFile.error == MPV_ERROR_AO_INIT_FAILED && current && !pendingHere;
    switch (endedWithoutSound ? MPV_END_FILE_REASON_EOF : endFile.reason) {
    case MPV_END_FILE_REASON_ERROR:
        // libmpv hands out log lines only after pending events: the line that explains this
        // failure is read later in this drain.
        if (current || pendingHere)
            m_endErrors.push_back({endFile.error, pendingHere});
        break;
    case MPV_END_FILE_REASON_EOF:
        if (pendingHere) {
            failLoad(QStringLiteral("The media ended before it could play"));
        } else if (current && m_duration > 0 && m_position + earlyEndTolerance(m_duration) < m_duration) {
            const QString message = QStringLiteral("The stream ended unexpectedly at ") + formatSeconds(m_position)
                + QStringLiteral(" of ") + formatSeconds(m_duration);
            kLog.error(QStringLiteral("Stream Error: ") + message);
            Q_EMIT playbackError(message);
        } else if (current) {
            Q_EMIT completed();
        }
        break;
    default:
        // Stopped, replaced by another file, or quit.
        if (pendingHere)
            failLoad(QStringLiteral("Loading was interrupted"));
        break;
    }
}

void MpvWorker::reportDeferredErrors()
{
    for (const auto &endError : std::exchange(m_endErrors, {})) {
        const QString message = describeEndError(endError.error);
        if (endError.pendingLoad)
            failLoad(message);
        kLog.error(QStringLiteral("Stream Error: ") + message);
        Q_EMIT playbackError(message);
    }
}

QString MpvWorker::describeEndError(int error) const
{
    QString message = mpvErrorText(error);
    const bool recent = std::chrono::steady_clock::now() - m_lastErrorTime < std::chrono::seconds(5);
    if (!m_lastErrorLine.isEmpty() && recent)
        message += QStringLiteral(": ") + m_lastErrorLine;
    return security::redact(message);
}

void MpvWorker::handlePreloadedHook(quint64 hookId)
{
    m_heldHook = hookId;
    const int surfaces = m_video->surfaceCount();
    const int contexts = m_video->renderContextCount();
    if (surfaces > 0 && contexts == 0) {
        // A surface is on its way to its first frame: give it a moment before deciding.
        m_hookTimer->start(m_config.surfaceWait);
        return;
    }
    releaseHeldHook();
}

void MpvWorker::releaseHeldHook()
{
    m_hookTimer->stop();
    if (!m_heldHook || !m_core)
        return;
    const quint64 hookId = *std::exchange(m_heldHook, std::nullopt);
    const bool canShow = m_video->surfaceCount() > 0 && m_video->renderContextCount() > 0;
    if (!canShow) {
        // Without a render context libmpv would fail the whole file at video start-up.
        mpv().mpv_set_property_string(m_core->handle(), "file-local-options/vid", "no");
        m_videoOff = true;
    }
    mpv().mpv_hook_continue(m_core->handle(), hookId);
}

void MpvWorker::videoOutputsChanged()
{
    // A surface on screen is about to show a picture: the player it draws from starts now.
    if (m_video->surfaceCount() > 0)
        ensureStarted();
    if (!m_core)
        return;
    const int surfaces = m_video->surfaceCount();
    const int contexts = m_video->renderContextCount();
    if (m_heldHook) {
        if (contexts > 0 || surfaces == 0)
            releaseHeldHook();
        return;
    }
    if (m_currentEntry < 0)
        return;
    applyVideoChoice();
}

void MpvWorker::applyVideoChoice()
{
    const bool canShow = m_video->surfaceCount() > 0 && m_video->renderContextCount() > 0;
    if (canShow && m_videoOff) {
        m_videoOff = false;
        const char *automatic = "auto";
        mpv().mpv_set_property_async(m_core->handle(), kInternalRequest, "vid", MPV_FORMAT_STRING, &automatic);
        if (m_fileLoaded) {
            // Picking the picture track again makes libmpv re-read the file from just before the
            // current position on its own; when the file had already been read to its end, that
            // re-read at times never starts and no frame comes again. A seek to where playback
            // is re-reads every track the ordinary way.
            const char *seekHere[] = {"seek", "0", "relative+exact", nullptr};
            mpv().mpv_command_async(m_core->handle(), kInternalRequest, seekHere);
        }
    } else if (!canShow && !m_videoOff) {
        // Switch the picture off before the last render context is freed, or libmpv ends the file.
        m_videoOff = true;
        const char *off = "no";
        mpv().mpv_set_property_async(m_core->handle(), kInternalRequest, "vid", MPV_FORMAT_STRING, &off);
    }
}

void MpvWorker::checkLoadReady()
{
    // libmpv may report the duration before the file has loaded (even while the on_preloaded hook
    // is held); a seek issued before then fails, and callers seek right after opening.
    if (!m_load || m_load->entryId < 0 || m_load->entryId != m_currentEntry || !m_fileLoaded || m_duration <= 0)
        return;
    const quint64 requestId = m_load->requestId;
    m_load.reset();
    Q_EMIT loadReady(requestId);
}

void MpvWorker::failLoad(const QString &message)
{
    if (!m_load)
        return;
    const quint64 requestId = m_load->requestId;
    m_load.reset();
    Q_EMIT loadFailed(requestId, message);
}

void MpvWorker::updatePlaying()
{
    const bool playing = m_fileLoaded && !m_paused;
    if (playing == m_playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged(playing);
}

void MpvWorker::updateBuffering()
{
    const bool buffering = m_currentEntry >= 0 && (m_restarting || m_pausedForCache);
    if (buffering == m_buffering)
        return;
    m_buffering = buffering;
    Q_EMIT bufferingChanged(buffering);
}

void MpvWorker::publishTracks(const mpv_node &trackList)
{
    EngineTracks tracks;
    EngineTrackSelection selection;
    if (trackList.format == MPV_FORMAT_NODE_ARRAY && trackList.u.list) {
        for (int i = 0; i < trackList.u.list->num; ++i) {
            const mpv_node &entry = trackList.u.list->values[i];
            const auto kind = stringValue(entry, "type");
            const auto id = intValue(entry, "id");
            if (!kind || !id)
                continue;
            const bool audio = *kind == QLatin1String("audio");
            if (!audio && *kind != QLatin1String("sub"))
                continue;
            EngineTrack track;
            track.id = QString::number(*id);
            track.language = stringValue(entry, "lang");
            const auto title = stringValue(entry, "title");
            track.title = title && !title->isEmpty() ? title : track.language;
            track.type = audio ? QStringLiteral("audio") : QStringLiteral("subtitle");
            if (track.id == QLatin1String("auto") || track.id == QLatin1String("no"))
                continue;
            if (flagValue(entry, "selected"))
                (audio ? selection.audio : selection.subtitle) = track;
            (audio ? tracks.audio : tracks.subtitle).append(std::move(track));
        }
    }
    Q_EMIT tracksChanged(tracks, selection);
}

void MpvWorker::load(quint64 requestId, const QString &address, double startSeconds)
{
    if (!ensureStarted()) {
        Q_EMIT loadFailed(requestId, QStringLiteral("The media engine is not running"));
        return;
    }
    if (m_load)
        failLoad(QStringLiteral("Loading was interrupted"));
    m_load = PendingLoad{requestId, -1, startSeconds};
    m_lastErrorLine.clear();

    const char *playing = "no";
    mpv().mpv_set_property_async(m_core->handle(), kInternalRequest, "pause", MPV_FORMAT_STRING, &playing);
    const QByteArray url = address.toUtf8();
    const QByteArray options = QStringLiteral("start=%1").arg(std::max(0.0, startSeconds), 0, 'f', 6).toUtf8();
    const char *arguments[] = {"loadfile", url.constData(), "replace", options.constData(), nullptr};
    const int error = mpv().mpv_command_async(m_core->handle(), requestId, arguments);
    if (error < 0)
        failLoad(mpvErrorText(error));
}

void MpvWorker::forgetLoad(quint64 requestId)
{
    if (m_load && m_load->requestId == requestId)
        m_load.reset();
}

void MpvWorker::setProperty(quint64 requestId, const QString &name, const QString &value)
{
    if (!ensureStarted()) {
        Q_EMIT replied(requestId, MPV_ERROR_UNINITIALIZED);
        return;
    }
    const QByteArray text = value.toUtf8();
    const char *data = text.constData();
    const int error =
        mpv().mpv_set_property_async(m_core->handle(), requestId, name.toUtf8().constData(), MPV_FORMAT_STRING, &data);
    if (error < 0)
        Q_EMIT replied(requestId, error);
}

void MpvWorker::readProperty(quint64 requestId, const QString &name)
{
    std::optional<QString> value;
    if (ensureStarted()) {
        if (char *text = mpv().mpv_get_property_string(m_core->handle(), name.toUtf8().constData())) {
            value = QString::fromUtf8(text);
            mpv().mpv_free(text);
        }
    }
    Q_EMIT propertyRead(requestId, value);
}

void MpvWorker::command(quint64 requestId, const QStringList &arguments)
{
    if (!ensureStarted()) {
        Q_EMIT replied(requestId, MPV_ERROR_UNINITIALIZED);
        return;
    }
    std::vector<QByteArray> texts;
    texts.reserve(arguments.size());
    for (const auto &argument : arguments)
        texts.push_back(argument.toUtf8());
    std::vector<const char *> pointers;
    for (const auto &text : texts)
        pointers.push_back(text.constData());
    pointers.push_back(nullptr);
    const int error = mpv().mpv_command_async(m_core->handle(), requestId, pointers.data());
    if (error < 0)
        Q_EMIT replied(requestId, error);
}

void MpvWorker::shutdown()
{
    m_startAttempted = true; // nothing starts the player any more
    m_video->setChangeListener({});
    if (m_core) {
        m_video->setCore(nullptr);
        mpv_handle *handle = m_core->handle();
        mpv().mpv_set_wakeup_callback(handle, nullptr, nullptr);
        if (m_hookTimer)
            m_hookTimer->stop();
        if (m_heldHook)
            mpv().mpv_hook_continue(handle, *std::exchange(m_heldHook, std::nullopt));
        // A surface may still hold the core for its render context; make sure nothing keeps playing.
        const char *stop[] = {"stop", nullptr};
        mpv().mpv_command(handle, stop);
        if (m_load)
            failLoad(QStringLiteral("The media engine was disposed"));
        m_core.reset();
    }
    // Requests still queued behind this one are dropped with the thread.
    thread()->quit();
}

} // namespace velmo::player
