/*
 * Feeds three item rows from their providers and derives one flag from them. Each provider value
 * goes straight to its row through apply(); a row's status change, or a change of the offline
 * state, leads to update(), which works the flag out again from the current state. The server
 * address is passed to all three rows separately from their items, so the two can arrive in either
 * order.
 */
#include "app/features/library/presentation/screens/home_dashboard_model.h"

#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"
#include "app/core/sources/media_server_providers.h"

namespace velmo::library {

namespace {
const QString kPoster = QStringLiteral("/Images/Primary?maxWidth=400");
}

HomeDashboardModel::HomeDashboardModel(QObject *parent) : state::ViewModel(parent)
{
    for (auto *row : {&m_continueWatching, &m_nextUp, &m_latest}) {
        row->list().setDescribe(&rowCaption);
        row->list().setLabelsFromCaptions(true);
        // The flag depends on all three statuses, so a change in any row has to trigger it.
        connect(row, &ItemRow::statusChanged, this, &HomeDashboardModel::update);
    }
}

void HomeDashboardModel::start()
{
    using Items = state::AsyncValue<QList<media::MediaItem>>;
    watch(resumeItemsProvider, [this](const Items &value) { m_continueWatching.apply(value); });
    watch(nextUpItemsProvider, [this](const Items &value) { m_nextUp.apply(value); });
    watch(latestItemsProvider(LatestItemsKey{}), [this](const Items &value) { m_latest.apply(value); });
    watch(sources::serverUrlProvider, [this](const QString &url) {
        for (auto *row : {&m_continueWatching, &m_nextUp, &m_latest})
            row->list().setImageAddress(url, kPoster);
    });
    watch(catalogOfflineProvider, [this](bool offline) {
        // Stored before update(), which reads the member.
        m_offline = offline;
        update();
    });
}

void HomeDashboardModel::refresh()
{
    if (!container())
        return;
    container()->invalidate(resumeItemsProvider);
    container()->invalidate(nextUpItemsProvider);
    // The same default key as in start(), so that the row's own provider is the one reloaded.
    container()->invalidate(latestItemsProvider(LatestItemsKey{}));
}

void HomeDashboardModel::update()
{
    // A row that is in any state other than Empty keeps the flag off, so it does not show up early
    // while rows are still loading.
    const bool allEmpty = m_continueWatching.status() == ItemRow::Empty && m_nextUp.status() == ItemRow::Empty
        && m_latest.status() == ItemRow::Empty;
    const bool shows = m_offline && allEmpty;
    // The signal is sent only on a real change, since most row changes leave the result as it was.
    if (shows == m_showsNoDownloads)
        return;
    m_showsNoDownloads = shows;
    Q_EMIT showsNoDownloadsChanged();
}

} // namespace velmo::library
