#pragma once

#include "platform/state/view_model.h"

#include <QQmlEngine>

namespace velmo::library {

// The page of one library ("/library/:libraryId"): its title (the name of the item passed along,
// else of the item read by its id: "loading" meanwhile, "library" when it has no name or cannot
// be read) and its sort menu (the library's sort; only the catalogue tab follows it).
class LibraryPageModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The page's router page (its payload is the library id and maybe the item); set once.
    Q_PROPERTY(QObject *routePage READ routePage WRITE setRoutePage NOTIFY routeChanged)
    Q_PROPERTY(QString libraryId READ libraryId NOTIFY routeChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString sortBy READ sortBy NOTIFY sortChanged)
    Q_PROPERTY(bool ascending READ ascending NOTIFY sortChanged)

public:
    explicit LibraryPageModel(QObject *parent = nullptr);

    QObject *routePage() const { return m_routePage; }
    void setRoutePage(QObject *page);
    QString libraryId() const { return m_libraryId; }
    QString title() const { return m_title; }
    QString sortBy() const { return m_sortBy; }
    bool ascending() const { return m_ascending; }

    Q_INVOKABLE void setSortBy(const QString &field);
    Q_INVOKABLE void toggleSortOrder();

Q_SIGNALS:
    void routeChanged();
    void titleChanged();
    void sortChanged();

protected:
    void start() override;

private:
    void setTitle(const QString &title);

    QObject *m_routePage = nullptr;
    QString m_libraryId;
    std::optional<QString> m_passedName;
    bool m_hasPassedItem = false;
    QString m_title;
    QString m_sortBy;
    bool m_ascending = true;
};

} // namespace velmo::library
