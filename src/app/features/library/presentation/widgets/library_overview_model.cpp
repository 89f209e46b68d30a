/*
 * Fills two rows for one library, one to resume and one with the latest items, each from its own
 * provider. Both rows share the server address and the artwork size, and the library id must be
 * set before start() builds the providers from it.
 */
#include "app/features/library/presentation/widgets/library_overview_model.h"

#include "app/core/library/library_providers.h"
#include "app/core/sources/media_server_providers.h"

namespace velmo::library {

namespace {
const QString kRowArtwork = QStringLiteral("/Images/Primary?fillWidth=400&quality=90");
}

LibraryOverviewModel::LibraryOverviewModel(QObject *parent) : state::ViewModel(parent) {}

void LibraryOverviewModel::setLibraryId(const QString &id)
{
    if (id == m_libraryId)
        return;
    m_libraryId = id;
    Q_EMIT libraryIdChanged();
}

void LibraryOverviewModel::start()
{
    using Items = state::AsyncValue<QList<media::MediaItem>>;
    // Each row has its own watch, so one can fail or load while the other shows items.
    watch(libraryResumeItemsProvider(m_libraryId), [this](const Items &value) { m_resume.apply(value); });
    watch(latestItemsProvider(LatestItemsKey{m_libraryId}), [this](const Items &value) { m_latest.apply(value); });
    watch(sources::serverUrlProvider, [this](const QString &url) {
        m_resume.list().setImageAddress(url, kRowArtwork);
        m_latest.list().setImageAddress(url, kRowArtwork);
    });
}

} // namespace velmo::library
