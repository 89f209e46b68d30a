#pragma once

#include "app/core/media/media_item.h"
#include "app/shared/widgets/media_item_list_model.h"
#include "platform/state/view_model.h"

#include <QList>
#include <QPointer>
#include <QQmlEngine>

namespace velmo::library {

// What both navigation shells share: the libraries the main shell hands them, and what the
// active source's own catalogue can do (a search destination only with search; file explorers
// instead of library pages for a source that browses directories). While the catalogue loads
// or has failed, it can do neither.
class NavigationShellModel : public velmo::state::ViewModel {
    Q_OBJECT
    // The main shell's libraries (a MediaItemListModel).
    Q_PROPERTY(QAbstractItemModel *libraries READ libraries WRITE setLibraries NOTIFY librariesChanged)
    Q_PROPERTY(bool searchEnabled READ searchEnabled NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool directoryBrowsing READ directoryBrowsing NOTIFY capabilitiesChanged)
    Q_PROPERTY(int libraryCount READ libraryCount NOTIFY librariesChanged)

public:
    explicit NavigationShellModel(QObject *parent = nullptr);

    QAbstractItemModel *libraries() const { return m_model; }
    void setLibraries(QAbstractItemModel *model);
    bool searchEnabled() const { return m_search; }
    bool directoryBrowsing() const { return m_directories; }
    int libraryCount() const { return int(m_items.size()); }
    const QList<media::MediaItem> &libraryItems() const { return m_items; }

    // Opens the page of the library at that position among the libraries.
    Q_INVOKABLE void openLibrary(int position);

Q_SIGNALS:
    void librariesChanged();
    void capabilitiesChanged();

protected:
    void start() override;
    // Called with the list before and after each change of the libraries, then librariesChanged.
    virtual void librariesReplaced(const QList<media::MediaItem> &before) { Q_UNUSED(before) }
    // Called after each change of the capabilities, then capabilitiesChanged.
    virtual void capabilitiesReplaced() {}

private:
    void readLibraries();

    QPointer<MediaItemListModel> m_model;
    QList<media::MediaItem> m_items;
    bool m_search = false;
    bool m_directories = false;
};

} // namespace velmo::library
