/*
 * Stands in as a media repository where no catalogue can be read, so callers need no special case
 * for it. Operations that return a Result fail with one shared message, address requests throw it,
 * playback reports succeed without effect, and the playable item is simply absent. No call looks
 * at its arguments or keeps state, so order and repetition do not matter.
 */
#include "app/core/catalog/unavailable_media_repository.h"

namespace velmo::catalog {

using namespace media;

const QString UnavailableMediaRepository::kMessage = QStringLiteral("Browsing file shares is not available yet");

namespace {

// T is the payload inside the Result and has to be spelled out at each call, since there is no
// argument to deduce it from.
template <class T>
QCoro::Task<Result<T>> unavailable()
{
    co_return fail(UnavailableMediaRepository::kMessage);
}

// A finished task rather than a failure, so that a player reporting its position has no error to
// handle.
QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

// Still answers with the file share set, so this describes the kind of source and not which calls
// succeed here.
SourceCapabilities UnavailableMediaRepository::capabilities() const
{
    return SourceCapabilities::fileShare();
}

QCoro::Task<Result<QList<MediaItem>>> UnavailableMediaRepository::getUserViews()
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<QList<MediaItem>>> UnavailableMediaRepository::getItems(QString, ItemsQuery)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<MediaItem>> UnavailableMediaRepository::getItem(QString)
{
    return unavailable<MediaItem>();
}

QCoro::Task<Result<QList<MediaItem>>> UnavailableMediaRepository::getLatestItems(QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<QList<MediaItem>>> UnavailableMediaRepository::getResumeItems(QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<QList<MediaItem>>> UnavailableMediaRepository::getNextUpItems(QString)
{
    return unavailable<QList<MediaItem>>();
}

// Fails instead of succeeding with an empty optional, which would read as "there is no next
// episode".
QCoro::Task<Result<std::optional<MediaItem>>> UnavailableMediaRepository::getNextUpEpisode(QString)
{
    return unavailable<std::optional<MediaItem>>();
}

QCoro::Task<Result<QList<MediaItem>>> UnavailableMediaRepository::getSeasons(QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<QList<MediaItem>>> UnavailableMediaRepository::getEpisodes(QString, QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<std::optional<MediaItem>>> UnavailableMediaRepository::getNextEpisode(MediaItem)
{
    return unavailable<std::optional<MediaItem>>();
}

QCoro::Task<Result<std::optional<MediaItem>>> UnavailableMediaRepository::getPreviousEpisode(MediaItem)
{
    return unavailable<std::optional<MediaItem>>();
}

// The return type has no room for a failure, so the message is lost and the caller sees only that
// nothing can be played.
QCoro::Task<std::optional<MediaItem>> UnavailableMediaRepository::getPlayableItem(MediaItem)
{
    co_return std::nullopt;
}

QCoro::Task<Result<PlaybackInfo>> UnavailableMediaRepository::getPlaybackInfo(QString, PlaybackInfoOptions)
{
    return unavailable<PlaybackInfo>();
}

QCoro::Task<QString> UnavailableMediaRepository::getStreamUrl(QString, settings::QualityProfile, std::optional<qint64>)
{
    // The co_return below is never reached, but it makes this function a coroutine. The exception
    // is therefore stored in the task and rethrown when the caller awaits it; without that line it
    // would leave the call itself.
    throw StateError(kMessage);
    co_return QString();
}

QCoro::Task<QString> UnavailableMediaRepository::getDownloadUrl(QString, std::optional<qint64>, settings::QualityProfile)
{
    // Also delivered through the task, so a try block has to enclose the await.
    throw StateError(kMessage);
    co_return QString();
}

QCoro::Task<void> UnavailableMediaRepository::reportPlaybackStart(QString)
{
    return nothing();
}

QCoro::Task<void> UnavailableMediaRepository::reportPlaybackProgress(QString, qint64, bool)
{
    return nothing();
}

QCoro::Task<void> UnavailableMediaRepository::reportPlaybackStopped(QString, qint64)
{
    return nothing();
}

// Nothing is changed, so a caller that has already shown the new state has to take it back on this
// failure.
QCoro::Task<Result<void>> UnavailableMediaRepository::toggleFavorite(QString, bool)
{
    return unavailable<void>();
}

QCoro::Task<Result<void>> UnavailableMediaRepository::togglePlayed(QString, bool)
{
    return unavailable<void>();
}

QCoro::Task<Result<void>> UnavailableMediaRepository::updateItemRating(QString, std::optional<double>)
{
    return unavailable<void>();
}

// Fails for an empty query too, rather than returning an empty page of hits.
QCoro::Task<Result<SearchResults>> UnavailableMediaRepository::searchItems(QString, qint64)
{
    return unavailable<SearchResults>();
}

QCoro::Task<Result<QList<MediaItem>>> UnavailableMediaRepository::getGenres(QString)
{
    return unavailable<QList<MediaItem>>();
}

QCoro::Task<Result<LibraryCounts>> UnavailableMediaRepository::getLibraryCounts(QString, std::optional<QString>)
{
    return unavailable<LibraryCounts>();
}

QCoro::Task<Result<std::optional<IntroTimestamps>>> UnavailableMediaRepository::getIntroTimestamps(QString)
{
    return unavailable<std::optional<IntroTimestamps>>();
}

} // namespace velmo::catalog
