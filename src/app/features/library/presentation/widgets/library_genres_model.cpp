/*
 * Connects one library's genres to a row of tiles: start() passes each list value to the row and
 * each server address to its item list. The library id must be set before start(), which builds
 * the provider from it.
 */
#include "app/features/library/presentation/widgets/library_genres_model.h"

#include "app/core/library/library_providers.h"
#include "app/core/sources/media_server_providers.h"

namespace velmo::library {

namespace {
// No size in the address: tiles decode it at their own width.
const QString kGenreArtwork = QStringLiteral("/Images/Primary");
} // namespace

LibraryGenresModel::LibraryGenresModel(QObject *parent) : state::ViewModel(parent) {}

void LibraryGenresModel::setLibraryId(const QString &id)
{
    if (id == m_libraryId)
        return;
    m_libraryId = id;
    Q_EMIT libraryIdChanged();
}

void LibraryGenresModel::start()
{
    watch(libraryGenresProvider(m_libraryId),
          [this](const state::AsyncValue<QList<media::MediaItem>> &value) { m_genres.apply(value); });
    // A new address reaches the list without the genres being read again.
    watch(sources::serverUrlProvider,
          [this](const QString &url) { m_genres.list().setImageAddress(url, kGenreArtwork); });
}

} // namespace velmo::library
