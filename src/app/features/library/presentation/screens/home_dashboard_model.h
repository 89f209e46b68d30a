#pragma once

#include "app/features/library/presentation/widgets/item_row.h"
#include "platform/state/view_model.h"

#include <QQmlEngine>

namespace velmo::library {

// The home dashboard: continue watching, next up and recently added over every shown library,
// each a row of cards with artwork from the active source.
class HomeDashboardModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmo::library::ItemRow *continueWatching READ continueWatching CONSTANT)
    Q_PROPERTY(velmo::library::ItemRow *nextUp READ nextUp CONSTANT)
    Q_PROPERTY(velmo::library::ItemRow *latest READ latest CONSTANT)
    // Offline with all three rows loaded and empty: nothing is downloaded.
    Q_PROPERTY(bool showsNoDownloads READ showsNoDownloads NOTIFY showsNoDownloadsChanged)

public:
    explicit HomeDashboardModel(QObject *parent = nullptr);

    ItemRow *continueWatching() { return &m_continueWatching; }
    ItemRow *nextUp() { return &m_nextUp; }
    ItemRow *latest() { return &m_latest; }
    bool showsNoDownloads() const { return m_showsNoDownloads; }

    // Pull to refresh: the three rows load again, each keeping its items until then.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void showsNoDownloadsChanged();

protected:
    void start() override;

private:
    void update();

    ItemRow m_continueWatching{this};
    ItemRow m_nextUp{this};
    ItemRow m_latest{this};
    bool m_offline = false;
    bool m_showsNoDownloads = false;
};

} // namespace velmo::library
