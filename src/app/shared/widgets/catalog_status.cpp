/*
 * Condenses the app's catalogue providers into the few values that cards bind to. start() sets up
 * two lasting watches, one for the offline state and one for the artwork permission. The offline
 * state in turn opens or closes a third watch, on the offline catalogue, whose latest value
 * localArtwork() reads.
 */
#include "app/shared/widgets/catalog_status.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/library/catalog_source_providers.h"

namespace velmo {

CatalogStatus::CatalogStatus(state::Container *container)
{
    if (container)
        setContainer(container);
}

CatalogStatus *CatalogStatus::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return new CatalogStatus(state::containerOf(qmlEngine));
}

void CatalogStatus::start()
{
    watch(library::catalogOfflineProvider, [this](bool offline) { setOffline(offline); });
    watch(catalog::mediaRepositoryProvider,
          [this](const state::AsyncValue<std::shared_ptr<catalog::IMediaRepository>> &value) {
              const bool allowed = catalog::capabilitiesOf(value).supportsArtworkLoading;
              // Provider updates that leave the permission as it was send no signal, so bindings
              // are not evaluated for nothing.
              if (allowed == m_artworkAllowed)
                  return;
              m_artworkAllowed = allowed;
              Q_EMIT artworkAllowedChanged();
          });
}

void CatalogStatus::setOffline(bool offline)
{
    // The active() check keeps a repeated "offline" from subscribing a second time.
    if (offline && !m_offlineCatalogWatch.active()) {
        m_offlineCatalogWatch = container()->listen(
            library::offlineCatalogProvider,
            [this](const state::AsyncValue<std::shared_ptr<catalog::OfflineMediaRepository>> &value) {
                // While there is no value this is null, and localArtwork() then answers with an
                // empty address.
                const auto *catalog = value.value();
                setOfflineCatalog(catalog ? *catalog : nullptr);
            },
            true);
    } else if (!offline) {
        // The watch ends before the catalogue is dropped, so no later update can bring it back
        // while online.
        m_offlineCatalogWatch.reset();
        setOfflineCatalog(nullptr);
    }
    if (offline == m_offline)
        return;
    m_offline = offline;
    Q_EMIT offlineChanged();
}

void CatalogStatus::setOfflineCatalog(std::shared_ptr<catalog::OfflineMediaRepository> catalog)
{
    // Compared by pointer: the same catalogue delivered again does not move the revision. From 0,
    // a first load makes it 1 and going online makes it 2.
    if (catalog == m_offlineCatalog)
        return;
    m_offlineCatalog = std::move(catalog);
    ++m_offlineRevision;
    Q_EMIT offlineRevisionChanged();
}

QUrl CatalogStatus::localArtwork(const QString &itemId, int) const
{
    if (!m_offline || !m_offlineCatalog)
        return {};
    const auto path = m_offlineCatalog->artworkPathFor(itemId);
    // A missing or unreadable file fails in the image loader, which shows the placeholder.
    if (!path || path->isEmpty())
        return {};
    return QUrl::fromLocalFile(*path);
}

} // namespace velmo
