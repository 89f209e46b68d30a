#pragma once

#include "app/core/catalog/offline_media_repository.h"
#include "platform/state/view_model.h"

#include <QQmlEngine>
#include <QUrl>

#include <memory>

namespace velmo {

// What every card and artwork of the library screens needs to know about the catalogue in use,
// watched once per engine instead of once per card: whether the screens read offline, whether
// the active source's artwork may be fetched from the network, and, offline, the local artwork
// the offline catalogue records.
//
//   Image { source: CatalogStatus.offline ? CatalogStatus.localArtwork(id, CatalogStatus.offlineRevision) : url }
class CatalogStatus : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    // The active source's own catalogue allows network artwork (false while it loads or failed).
    Q_PROPERTY(bool artworkAllowed READ artworkAllowed NOTIFY artworkAllowedChanged)
    // Moves on whenever the offline catalogue is replaced, so bindings that read localArtwork
    // are evaluated again.
    Q_PROPERTY(int offlineRevision READ offlineRevision NOTIFY offlineRevisionChanged)

public:
    // Made by its engine through create(), over the engine's container.
    explicit CatalogStatus(state::Container *container);
    static CatalogStatus *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool offline() const { return m_offline; }
    bool artworkAllowed() const { return m_artworkAllowed; }
    int offlineRevision() const { return m_offlineRevision; }

    // The local artwork file the offline catalogue records for the item, while the screens read
    // offline and the catalogue has loaded; an empty address otherwise. `revision` only ties a
    // binding to offlineRevision.
    Q_INVOKABLE QUrl localArtwork(const QString &itemId, int revision = 0) const;

Q_SIGNALS:
    void offlineChanged();
    void artworkAllowedChanged();
    void offlineRevisionChanged();

protected:
    void start() override;

private:
    void setOffline(bool offline);
    void setOfflineCatalog(std::shared_ptr<catalog::OfflineMediaRepository> catalog);

    bool m_offline = false;
    bool m_artworkAllowed = false;
    int m_offlineRevision = 0;
    std::shared_ptr<catalog::OfflineMediaRepository> m_offlineCatalog;
    // Held only while offline: online, nothing needs the offline catalogue built.
    state::Subscription m_offlineCatalogWatch;
};

} // namespace velmo
