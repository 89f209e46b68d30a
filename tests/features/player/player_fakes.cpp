#include "player_fakes.h"

namespace velmo::test {

using namespace std::chrono_literals;
using media::MediaItem;

// ---------------------------------------------------------------------------------------------
// FakeMediaEngine

QCoro::Task<Result<void>> FakeMediaEngine::open(QString address, Microseconds start)
{
    // Recorded before any waiting or failing, so a test can see a request that is still held.
    opened.append(address);
    openStarts.append(start);
    if (holdOpens) {
        // Opens held at the same time share one gate. The local copy lives in the coroutine, so
        // the wait does not depend on m_openGate, which releaseOpens() empties.
        if (!m_openGate)
            m_openGate.emplace();
        auto gate = *m_openGate;
        co_await gate.wait();
    }
    // Asked after the gate, so a test may decide the outcome while the open is held. A failure
    // emits nothing and leaves the previous state as it was.
    if (openFailure) {
        if (const auto why = openFailure(address))
            co_return fail(*why);
    }
    m_loaded = true;
    m_duration = openedDuration;
    // With start at 10 s and landAt at 0 s the engine lands at 0 s; without landAt it lands at 10
    // s.
    m_position = landAt.value_or(start);
    Q_EMIT durationStream(m_duration);
    Q_EMIT positionStream(m_position);
    // Set directly instead of through setPlaying(), which would stay silent when the engine was
    // already playing. Each successful open thus announces playing.
    m_playing = true;
    Q_EMIT playingStream(true);
    co_return Result<void>{};
}

void FakeMediaEngine::releaseOpens()
{
    // Cleared first, so an open made by resumed code passes straight through.
    holdOpens = false;
    if (m_openGate)
        std::exchange(m_openGate, std::nullopt)->complete();
}

QCoro::Task<Result<void>> FakeMediaEngine::play()
{
    // Counts the call even when already playing; the signal is sent only on a change.
    ++plays;
    setPlaying(true);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeMediaEngine::pause()
{
    ++pauses;
    setPlaying(false);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeMediaEngine::playOrPause()
{
    // Touches neither plays nor pauses, which count the explicit calls alone.
    setPlaying(!m_playing);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeMediaEngine::stop()
{
    ++stops;
    const bool wasLoaded = m_loaded;
    m_loaded = false;
    // Playing ends before the position is cleared: a slot on playingStream(false) that reads
    // position() still gets the last one, say 90 s, and 0 only afterwards. With nothing loaded,
    // position and duration stay untouched.
    setPlaying(false);
    if (wasLoaded) {
        m_position = 0us;
        m_duration = 0us;
    }
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeMediaEngine::seek(Microseconds position)
{
    seeks.append(position);
    if (hangSeeks) {
        // Nobody completes this local object, so the coroutine stays suspended. The request is
        // already in seeks, but the position does not move.
        Completion<void> never;
        co_await never.wait();
    }
    m_position = position;
    Q_EMIT positionStream(position);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeMediaEngine::setVolume(double volume)
{
    // Stored as given, without clamping, and announced even when the value is the same.
    volumes.append(volume);
    m_volume = volume;
    Q_EMIT volumeStream(volume);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeMediaEngine::setAudioTrack(player::EngineTrack track)
{
    // Only the choice is recorded. No selection is announced; a test does that with
    // emitSelection().
    audioChoices.append(track);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeMediaEngine::setSubtitleTrack(player::EngineTrack track)
{
    subtitleChoices.append(track);
    co_return Result<void>{};
}

QCoro::Task<void> FakeMediaEngine::dispose()
{
    // Sets a flag and leaves playing, position and duration alone.
    disposed = true;
    co_return;
}

void FakeMediaEngine::emitPosition(Microseconds position)
{
    // Works without a loaded file, since m_loaded is not consulted.
    m_position = position;
    Q_EMIT positionStream(position);
}

void FakeMediaEngine::emitError(const QString &message)
{
    Q_EMIT errorStream(player::EngineError{message});
}

// Unlike stop(), this clears the position before playing ends, so a slot on playingStream(false)
// already reads 0. The duration is kept, and the error comes last, when the engine has settled.
void FakeMediaEngine::failAndUnload(const QString &message)
{
    m_loaded = false;
    m_position = 0us;
    setPlaying(false);
    emitError(message);
}

void FakeMediaEngine::emitBuffering(bool buffering)
{
    Q_EMIT bufferingStream(buffering);
}

void FakeMediaEngine::emitCompleted()
{
    // Announces the end only: isPlaying() and position() keep their values unless the test changes
    // them too.
    Q_EMIT completedStream(true);
}

void FakeMediaEngine::emitTracks(const player::EngineTracks &tracks)
{
    Q_EMIT tracksStream(tracks);
}

void FakeMediaEngine::emitSelection(const player::EngineTrackSelection &selection)
{
    Q_EMIT trackSelectionStream(selection);
}

void FakeMediaEngine::setPlaying(bool playing)
{
    // Repeated values are dropped, so pausing twice emits playingStream(false) once.
    if (playing == m_playing)
        return;
    m_playing = playing;
    Q_EMIT playingStream(playing);
}

// ---------------------------------------------------------------------------------------------
// FakeRepository

QList<FakeRepository::Report> FakeRepository::reportsOf(const QString &kind) const
{
    // Keeps the order in which the reports arrived.
    QList<Report> out;
    for (const auto &report : reports)
        if (report.kind == kind)
            out.append(report);
    return out;
}

QCoro::Task<Result<QList<MediaItem>>> FakeRepository::getUserViews()
{
    co_return QList<MediaItem>{};
}

QCoro::Task<Result<QList<MediaItem>>> FakeRepository::getItems(QString, catalog::ItemsQuery)
{
    co_return QList<MediaItem>{};
}

QCoro::Task<Result<MediaItem>> FakeRepository::getItem(QString itemId)
{
    // The first item with this id wins; an unknown id gives a failed result, not an empty item.
    for (const auto &item : items)
        if (item.id == itemId)
            co_return item;
    co_return fail(QStringLiteral("No such item"));
}

QCoro::Task<Result<QList<MediaItem>>> FakeRepository::getLatestItems(QString)
{
    co_return QList<MediaItem>{};
}

QCoro::Task<Result<QList<MediaItem>>> FakeRepository::getResumeItems(QString)
{
    co_return QList<MediaItem>{};
}

QCoro::Task<Result<QList<MediaItem>>> FakeRepository::getNextUpItems(QString)
{
    co_return QList<MediaItem>{};
}

QCoro::Task<Result<std::optional<MediaItem>>> FakeRepository::getNextUpEpisode(QString)
{
    co_return std::optional<MediaItem>{};
}

QCoro::Task<Result<QList<MediaItem>>> FakeRepository::getSeasons(QString)
{
    co_return QList<MediaItem>{};
}

QCoro::Task<Result<QList<MediaItem>>> FakeRepository::getEpisodes(QString, QString)
{
    co_return QList<MediaItem>{};
}

QCoro::Task<Result<std::optional<MediaItem>>> FakeRepository::getNextEpisode(MediaItem item)
{
    // Without a callback, or when it gives none, the answer is a success holding no episode.
    co_return nextEpisode ? nextEpisode(item) : std::nullopt;
}

QCoro::Task<Result<std::optional<MediaItem>>> FakeRepository::getPreviousEpisode(MediaItem item)
{
    co_return previousEpisode ? previousEpisode(item) : std::nullopt;
}

QCoro::Task<std::optional<MediaItem>> FakeRepository::getPlayableItem(MediaItem item)
{
    co_return item;
}

QCoro::Task<Result<media::PlaybackInfo>> FakeRepository::getPlaybackInfo(QString itemId,
                                                                         catalog::PlaybackInfoOptions options)
{
    // Recorded before the callback runs, so a negotiation it makes fail is still listed.
    negotiations.append({itemId, options});
    if (playbackInfo)
        co_return playbackInfo(itemId, options);
    co_return media::PlaybackInfo{};
}

QCoro::Task<QString> FakeRepository::getStreamUrl(QString itemId, settings::QualityProfile quality,
                                                  std::optional<qint64> audioStreamIndex)
{
    // Both lists grow together, so entry i of one belongs to entry i of the other, even if the
    // request then throws.
    streamUrlRequests.append(itemId);
    streamUrlAudioIndexes.append(audioStreamIndex);
    // An unset callback yields a default local address ending in the item id; a callback that
    // returns nothing leads to the exception below.
    const auto url = streamUrl ? streamUrl(itemId, quality, audioStreamIndex)
                               : std::optional<QString>(QStringLiteral("http://127.0.0.1:1/Videos/") + itemId);
    if (!url)
        throw Error(QStringLiteral("Could not determine stream URL"));
    co_return *url;
}

QCoro::Task<QString> FakeRepository::getDownloadUrl(QString itemId, std::optional<qint64>, settings::QualityProfile)
{
    co_return QStringLiteral("http://127.0.0.1:1/download/") + itemId;
}

QCoro::Task<void> FakeRepository::reportPlaybackStart(QString itemId)
{
    // A start carries no position, so ticks is 0 and paused is false.
    reports.append({QStringLiteral("start"), itemId, 0, false});
    co_return;
}

QCoro::Task<void> FakeRepository::reportPlaybackProgress(QString itemId, qint64 positionTicks, bool isPaused)
{
    reports.append({QStringLiteral("progress"), itemId, positionTicks, isPaused});
    co_return;
}

QCoro::Task<void> FakeRepository::reportPlaybackStopped(QString itemId, qint64 positionTicks)
{
    reports.append({QStringLiteral("stopped"), itemId, positionTicks, false});
    co_return;
}

QCoro::Task<Result<void>> FakeRepository::toggleFavorite(QString, bool)
{
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeRepository::togglePlayed(QString, bool)
{
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeRepository::updateItemRating(QString, std::optional<double>)
{
    co_return Result<void>{};
}

QCoro::Task<Result<media::SearchResults>> FakeRepository::searchItems(QString, qint64)
{
    co_return media::SearchResults{};
}

QCoro::Task<Result<QList<MediaItem>>> FakeRepository::getGenres(QString)
{
    co_return QList<MediaItem>{};
}

QCoro::Task<Result<media::LibraryCounts>> FakeRepository::getLibraryCounts(QString, std::optional<QString>)
{
    co_return media::LibraryCounts{};
}

QCoro::Task<Result<std::optional<media::IntroTimestamps>>> FakeRepository::getIntroTimestamps(QString)
{
    // Unset means success without timestamps; when set, the stored result, which may be a failure,
    // is given on every call.
    if (introTimestamps) {
        // A copy: co_return moves from what it is given.
        Result<std::optional<media::IntroTimestamps>> answer = *introTimestamps;
        co_return answer;
    }
    co_return std::optional<media::IntroTimestamps>{};
}

// ---------------------------------------------------------------------------------------------

MediaItem itemOf(const QString &id, const QString &type, std::optional<QString> name)
{
    // Fields not set here keep the defaults of MediaItem.
    MediaItem item;
    item.id = id;
    item.type = type;
    item.name = std::move(name);
    return item;
}

media::MediaStream streamOf(qint64 index, const QString &type, std::optional<QString> language,
                            std::optional<QString> title, bool isDefault)
{
    media::MediaStream stream;
    // The index is taken as given, so a test that needs distinct streams must pass distinct
    // numbers.
    stream.index = index;
    stream.type = type;
    stream.language = std::move(language);
    stream.displayTitle = std::move(title);
    stream.isDefault = isDefault;
    return stream;
}

} // namespace velmo::test
