#pragma once

#include "app/core/library/library_paging.h"
#include "app/core/media/library_counts.h"
#include "app/features/library/presentation/screens/navigation_shell_model.h"

#include <QAbstractListModel>
#include <QHash>

#include <optional>
#include <vector>

namespace velmo::library {

// One destination of the side rail.
struct RailDestination {
    enum Kind { Home, Search, Library, Placeholder, Settings };
    Kind kind = Home;
    QString label;
    QString glyph;
    QString selectedGlyph;
    QString libraryId;
    bool operator==(const RailDestination &) const = default;
};

class RailDestinationsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by TabletNavigationShellModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, LabelRole, GlyphRole, SelectedGlyphRole, LibraryIdRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<RailDestination> &rows() const { return m_rows; }
    // Same kinds in the same places: only the texts and icons are reported changed.
    void setRows(const QList<RailDestination> &rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<RailDestination> m_rows;
};

// The wide shell's side rail: home, search (only when the source has it), one destination per
// library (a placeholder while there is none), settings; and the body of the chosen one. The
// choice stays on the same library or on settings when the search destination comes or goes
// and when the list of libraries changes; a library that left the list gives way to the first.
class TabletNavigationShellModel : public velmo::library::NavigationShellModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmo::library::RailDestinationsModel *destinations READ destinations CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(int shownIndex READ shownIndex NOTIFY selectionChanged)
    Q_PROPERTY(int leadingCount READ leadingCount NOTIFY selectionChanged)
    Q_PROPERTY(Body bodyKind READ bodyKind NOTIFY selectionChanged)
    Q_PROPERTY(QString bodyLibraryId READ bodyLibraryId NOTIFY selectionChanged)
    Q_PROPERTY(QString bodyTitle READ bodyTitle NOTIFY selectionChanged)
    // The rail's switch for hidden libraries: present only while some library is hidden.
    Q_PROPERTY(bool hasHiddenLibraries READ hasHiddenLibraries NOTIFY hiddenChanged)
    Q_PROPERTY(bool showingHidden READ showingHidden NOTIFY hiddenChanged)

public:
    enum Body { HomeBody, SearchBody, SettingsBody, LibraryBody, FilesBody, NoLibrariesBody };
    Q_ENUM(Body)

    explicit TabletNavigationShellModel(QObject *parent = nullptr);

    RailDestinationsModel *destinations() { return &m_destinations; }
    int selectedIndex() const { return m_selected; }
    int shownIndex() const;
    int leadingCount() const { return m_leading; }
    Body bodyKind() const;
    QString bodyLibraryId() const;
    QString bodyTitle() const;
    bool hasHiddenLibraries() const { return m_hidden.anyHidden; }
    bool showingHidden() const { return m_hidden.showing; }

    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void toggleHidden();

Q_SIGNALS:
    void selectionChanged();
    void hiddenChanged();

protected:
    void start() override;
    void librariesReplaced(const QList<media::MediaItem> &before) override;
    void capabilitiesReplaced() override;

private:
    // Destinations for libraries: the libraries, or one placeholder.
    int libraryDestinationCount() const { return std::max(1, libraryCount()); }
    void watchCounts();
    void rebuildDestinations();
    const media::MediaItem *libraryAt(int index) const;

    RailDestinationsModel m_destinations{this};
    int m_selected = 0;
    int m_leading = 1;
    HiddenLibrariesSwitch m_hidden;
    QHash<QString, std::optional<media::LibraryCounts>> m_counts;
    std::vector<state::Subscription> m_countWatches;
};

// The rail's and the library cards' icon of a library's kind (outlined, or filled when selected).
QString libraryGlyph(const std::optional<QString> &collectionType, bool directoryBrowsing, bool selected);

} // namespace velmo::library
