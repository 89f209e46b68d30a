/*
 * Builds the answers of a catalogue whose queries fail with one shared message. Operations that
 * return a Result forward to a small template coroutine, playback reports finish without effect,
 * and the two address operations throw inside their task because their return type has no place
 * for an error. No call stores anything, so calls can come in any order.
 */
#include "support/catalog/failing_media_repository.h"

namespace velmo::catalog {

using namespace media;

const QString FailingMediaRepository::kMessage = QStringLiteral("This catalogue answers nothing");

namespace {

// Makes the failed result for whatever value type the caller names. Callers hand its task straight
// on instead of awaiting it, so they are plain functions and need no co_return of their own.
template <class T>
QCoro::Task<Result<T>> unavailable()
{
    co_return fail(FailingMediaRepository::kMessage);
}

// The co_return alone makes this a coroutine, which gives callers a task that completes normally
// with no work done.
QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

SourceCapabilities FailingMediaRepository::capabilities() const
{
    return SourceCapabilities::fileShare();
}

QCoro::Task<Result<QList<MediaItem>>> FailingMediaRepository::getUserViews()
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<QList<MediaItem>>> FailingMediaRepository::getItems(QString, ItemsQuery)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<MediaItem>> FailingMediaRepository::getItem(QString)
{
    return unavailable<MediaItem>();
}

QCoro::Task<Result<QList<MediaItem>>> FailingMediaRepository::getLatestItems(QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<QList<MediaItem>>> FailingMediaRepository::getResumeItems(QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<QList<MediaItem>>> FailingMediaRepository::getNextUpItems(QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<std::optional<MediaItem>>> FailingMediaRepository::getNextUpEpisode(QString)
{
    return unavailable<std::optional<MediaItem>>();
}

QCoro::Task<Result<QList<MediaItem>>> FailingMediaRepository::getSeasons(QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<QList<MediaItem>>> FailingMediaRepository::getEpisodes(QString, QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<std::optional<MediaItem>>> FailingMediaRepository::getNextEpisode(MediaItem)
{
    return unavailable<std::optional<MediaItem>>();
}

QCoro::Task<Result<std::optional<MediaItem>>> FailingMediaRepository::getPreviousEpisode(MediaItem)
{
    return unavailable<std::optional<MediaItem>>();
}

QCoro::Task<std::optional<MediaItem>> FailingMediaRepository::getPlayableItem(MediaItem)
{
    // The return type carries no Result, so the message cannot be passed on and the absence of an
    // item is the whole answer.
    co_return std::nullopt;
}

QCoro::Task<Result<PlaybackInfo>> FailingMediaRepository::getPlaybackInfo(QString, PlaybackInfoOptions)
{
    return unavailable<PlaybackInfo>();
}

QCoro::Task<QString> FailingMediaRepository::getStreamUrl(QString, settings::QualityProfile, std::optional<qint64>)
{
    throw StateError(kMessage);
    // Never reached, but its co_return makes the function a coroutine. The exception is therefore
    // kept in the task and rethrown where the task is awaited; without this line it would leave
    // the call itself.
    co_return QString();
}

QCoro::Task<QString> FailingMediaRepository::getDownloadUrl(QString, std::optional<qint64>, settings::QualityProfile)
{
    throw StateError(kMessage);
    // Needed for the same reason as in getStreamUrl: it keeps the throw inside the task.
    co_return QString();
}

QCoro::Task<void> FailingMediaRepository::reportPlaybackStart(QString)
{
    return nothing();
}

QCoro::Task<void> FailingMediaRepository::reportPlaybackProgress(QString, qint64, bool)
{
    return nothing();
}

QCoro::Task<void> FailingMediaRepository::reportPlaybackStopped(QString, qint64)
{
    return nothing();
}

QCoro::Task<Result<void>> FailingMediaRepository::toggleFavorite(QString, bool)
{
    return unavailable<void>();
}

QCoro::Task<Result<void>> FailingMediaRepository::togglePlayed(QString, bool)
{
    return unavailable<void>();
}

QCoro::Task<Result<void>> FailingMediaRepository::updateItemRating(QString, std::optional<double>)
{
    return unavailable<void>();
}

QCoro::Task<Result<SearchResults>> FailingMediaRepository::searchItems(QString, qint64)
{
    return unavailable<SearchResults>();
}

QCoro::Task<Result<QList<MediaItem>>> FailingMediaRepository::getGenres(QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<LibraryCounts>> FailingMediaRepository::getLibraryCounts(QString, std::optional<QString>)
{
    return unavailable<LibraryCounts>();
}

QCoro::Task<Result<std::optional<IntroTimestamps>>> FailingMediaRepository::getIntroTimestamps(QString)
{
    return unavailable<std::optional<IntroTimestamps>>();
}

} // namespace velmo::catalog
