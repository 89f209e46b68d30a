/*
 * Reads and writes one text for each movie or series in the preference store, under a fixed prefix
 * joined to the id, so a movie and a series with the same id stay apart. The text goes through
 * unchecked, and a save passes on the store's own result.
 */
#include "app/features/player/data/playback_preferences_service.h"

namespace velmo::player {

PlaybackPreferencesService::PlaybackPreferencesService(std::shared_ptr<storage::PreferenceStore> store)
    : m_store(std::move(store))
{}

std::optional<QString> PlaybackPreferencesService::getMoviePreference(const QString &itemId) const
{
    return m_store->getString(kMovieKeyPrefix + itemId);
}

std::optional<QString> PlaybackPreferencesService::getSeriesPreference(const QString &seriesId) const
{
    return m_store->getString(kSeriesKeyPrefix + seriesId);
}

// The strings come by value because a coroutine keeps only the reference of a reference parameter,
// which could dangle after the wait.
QCoro::Task<Result<void>> PlaybackPreferencesService::saveMoviePreference(QString itemId, QString value)
{
    auto store = m_store; // keeps the store alive across the wait
    co_return co_await store->setString(kMovieKeyPrefix + itemId, std::move(value));
}

QCoro::Task<Result<void>> PlaybackPreferencesService::saveSeriesPreference(QString seriesId, QString value)
{
    auto store = m_store;
    co_return co_await store->setString(kSeriesKeyPrefix + seriesId, std::move(value));
}

} // namespace velmo::player
