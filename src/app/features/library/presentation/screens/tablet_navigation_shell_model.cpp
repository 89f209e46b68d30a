/*
 * Builds the side rail's rows and maps the selected index to a body. The index arithmetic and the
 * row order depend on each other: m_leading rows come first, then the libraries or one
 * placeholder, then settings. Changes of capabilities or libraries first move the selection, then
 * rebuild the rows, then emit selectionChanged. Library counts arrive separately through one watch
 * per library and only alter labels.
 */
#include "app/features/library/presentation/screens/tablet_navigation_shell_model.h"

#include "app/core/catalog/hidden_library_ids.h"
#include "app/core/library/library_paging.h"
#include "app/core/library/library_providers.h"
#include "app/shared/widgets/l10n.h"

namespace velmo::library {

using media::MediaItem;

namespace {

// Without a translator the key itself is the text, so a row still has a label.
QString translated(const QString &key)
{
    const auto translator = L10n::translator();
    return translator ? translator->tr(key) : key;
}

} // namespace

QString libraryGlyph(const std::optional<QString> &collectionType, bool directoryBrowsing, bool selected)
{
    static const QHash<QString, QString> byKind{
        {QStringLiteral("movies"), QStringLiteral("movie")},
        {QStringLiteral("tvshows"), QStringLiteral("tv")},
        {QStringLiteral("music"), QStringLiteral("music_note")},
        {QStringLiteral("homevideos"), QStringLiteral("videocam")},
        {QStringLiteral("boxsets"), QStringLiteral("collections")},
        {QStringLiteral("playlists"), QStringLiteral("playlist_play")},
    };
    QString glyph = QStringLiteral("folder");
    // Lower-casing makes the lookup ignore case: "TvShows" gives "tv", or "tv_filled" when
    // selected. An unknown or absent type keeps "folder", as does every library of a source that
    // browses directories.
    if (!directoryBrowsing && collectionType)
        glyph = byKind.value(collectionType->toLower(), glyph);
    return selected ? glyph + QStringLiteral("_filled") : glyph;
}

int RailDestinationsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RailDestinationsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return int(row.kind);
    case Qt::DisplayRole:
    case LabelRole:
        return row.label;
    case GlyphRole:
        return row.glyph;
    case SelectedGlyphRole:
        return row.selectedGlyph;
    case LibraryIdRole:
        return row.libraryId;
    default:
        return {};
    }
}

QHash<int, QByteArray> RailDestinationsModel::roleNames() const
{
    return {{KindRole, "kind"},
            {LabelRole, "label"},
            {GlyphRole, "glyph"},
            {SelectedGlyphRole, "selectedGlyph"},
            {LibraryIdRole, "libraryId"}};
}

void RailDestinationsModel::setRows(const QList<RailDestination> &rows)
{
    // Rows are matched by kind and library id, not by text, so a label that gains its count does
    // not force a reset that would rebuild the whole rail.
    bool sameShape = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameShape && i < rows.size(); ++i)
        sameShape = rows.at(i).kind == m_rows.at(i).kind && rows.at(i).libraryId == m_rows.at(i).libraryId;
    if (!sameShape) {
        const auto before = m_rows.size();
        beginResetModel();
        m_rows = rows;
        endResetModel();
        if (before != m_rows.size())
            Q_EMIT countChanged();
        return;
    }
    // Both lists have the same length here, so one index serves both, and each differing row is
    // reported on its own.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

TabletNavigationShellModel::TabletNavigationShellModel(QObject *parent) : NavigationShellModel(parent)
{
    // The rail has rows before start() runs: home, the libraries placeholder and settings.
    rebuildDestinations();
}

void TabletNavigationShellModel::start()
{
    NavigationShellModel::start();
    watch(hiddenLibrariesSwitchProvider, [this](const HiddenLibrariesSwitch &now) {
        if (now == m_hidden)
            return;
        m_hidden = now;
        Q_EMIT hiddenChanged();
    });
    // Libraries handed over while there was no container got no count watches, because
    // watchCounts() returns early then; this call catches up on them.
    watchCounts();
}

int TabletNavigationShellModel::shownIndex() const
{
    // An index outside the rows falls back to home, not to the nearest row.
    return m_selected < 0 || m_selected >= m_destinations.count() ? 0 : m_selected;
}

const MediaItem *TabletNavigationShellModel::libraryAt(int index) const
{
    // With search present m_leading is 2, so index 3 is the library at position 1. Home, search,
    // settings and the placeholder all give null.
    const int position = index - m_leading;
    if (position < 0 || position >= libraryCount())
        return nullptr;
    return &libraryItems().at(position);
}

TabletNavigationShellModel::Body TabletNavigationShellModel::bodyKind() const
{
    // The tests follow the row order. With search and two libraries, 0 is home, 1 search, 2 and 3
    // the libraries and 4 settings. Without libraries the placeholder's index passes the range
    // test and ends as NoLibrariesBody.
    const int index = shownIndex();
    if (index == 0)
        return HomeBody;
    if (searchEnabled() && index == 1)
        return SearchBody;
    if (index < m_leading || index >= m_leading + libraryDestinationCount())
        return SettingsBody;
    if (libraryCount() > 0)
        return directoryBrowsing() ? FilesBody : LibraryBody;
    return NoLibrariesBody;
}

QString TabletNavigationShellModel::bodyLibraryId() const
{
    const auto kind = bodyKind();
    if (kind != LibraryBody && kind != FilesBody)
        return {};
    // bodyKind() gives these two kinds only for an index within the libraries, so libraryAt() is
    // not null here.
    return libraryAt(shownIndex())->id;
}

QString TabletNavigationShellModel::bodyTitle() const
{
    const auto kind = bodyKind();
    if (kind != LibraryBody && kind != FilesBody)
        return {};
    return libraryAt(shownIndex())->name.value_or(QString());
}

void TabletNavigationShellModel::select(int index)
{
    if (index < 0 || index >= m_destinations.count())
        return;
    if (index != m_selected) {
        m_selected = index;
        Q_EMIT selectionChanged();
    }
    // The provider takes the position among the libraries, not the rail index: index 3 with two
    // leading rows writes 1. Home, search and settings leave it alone, and choosing the current
    // library again writes it again.
    const int position = index - m_leading;
    if (container() && position >= 0 && position < libraryCount())
        container()->read(selectedIndexProvider.notifier())->set(position);
}

void TabletNavigationShellModel::toggleHidden()
{
    if (container())
        container()->read(showHiddenLibrariesProvider.notifier())->toggle();
}

void TabletNavigationShellModel::capabilitiesReplaced()
{
    const int leading = searchEnabled() ? 2 : 1;
    // The comparison needs the old m_leading, so it is updated afterwards. When search appears, a
    // library selected at index 1 moves to 2 and stays the same library.
    if (leading != m_leading && m_selected >= m_leading)
        m_selected += leading - m_leading;
    m_leading = leading;
    rebuildDestinations();
    // Emitted even when the index stays, because the body kind also depends on directory browsing.
    Q_EMIT selectionChanged();
}

void TabletNavigationShellModel::librariesReplaced(const QList<MediaItem> &before)
{
    // An empty list still took up one row, the placeholder, so the old settings index is m_leading
    // plus at least 1.
    const int oldCount = std::max<int>(1, int(before.size()));
    // Settings moves with the end of the list: with one leading row, going from two libraries to
    // three takes it from 3 to 4.
    if (m_selected == m_leading + oldCount) {
        m_selected = m_leading + libraryDestinationCount();
    } else if (m_selected >= m_leading && m_selected < m_leading + oldCount) {
        const int position = m_selected - m_leading;
        // Coming from the placeholder there is no id to look for, so the search is skipped and the
        // first library is taken.
        const QString id = position < before.size() ? before.at(position).id : QString();
        int found = -1;
        for (int i = 0; !id.isNull() && i < libraryCount(); ++i) {
            if (libraryItems().at(i).id == id) {
                found = i;
                break;
            }
        }
        // A library that is gone leaves found at -1, which becomes position 0: the first library,
        // or the placeholder if the new list is empty.
        m_selected = m_leading + std::max(0, found);
    }
    watchCounts();
    rebuildDestinations();
    Q_EMIT selectionChanged();
}

void TabletNavigationShellModel::watchCounts()
{
    if (!container())
        return;
    // Watches and counts are dropped together, so a library that left the list keeps neither.
    m_countWatches.clear();
    m_counts.clear();
    for (const auto &library : libraryItems()) {
        // The callback keeps its own copy of the id, as the list it came from can be replaced
        // while the watch lives.
        const QString id = library.id;
        m_countWatches.push_back(container()->listen(
            libraryCountsProvider(library),
            [this, id](const state::AsyncValue<std::optional<media::LibraryCounts>> &value) {
                // Loading and failure both leave this empty, which takes the count off the label.
                std::optional<media::LibraryCounts> counts;
                if (value.form() == state::AsyncValue<std::optional<media::LibraryCounts>>::Form::Data)
                    counts = *value.value();
                // contains() tells a library with no entry yet from one whose stored count is
                // empty.
                if (m_counts.contains(id) && m_counts.value(id) == counts)
                    return;
                m_counts.insert(id, counts);
                rebuildDestinations();
            },
            true));
    }
}

void TabletNavigationShellModel::rebuildDestinations()
{
    // The rows before the first library must number m_leading, and settings must stay last;
    // select(), bodyKind() and librariesReplaced() rely on it.
    QList<RailDestination> rows;
    rows.append({RailDestination::Home,
                 translated(QStringLiteral("home")),
                 QStringLiteral("home"),
                 QStringLiteral("home_filled"),
                 {}});
    if (searchEnabled())
        rows.append({RailDestination::Search,
                     translated(QStringLiteral("search")),
                     QStringLiteral("search"),
                     QStringLiteral("search"),
                     {}});
    const auto translator = L10n::translator();
    for (const auto &library : libraryItems()) {
        QString label = library.name ? *library.name : translated(QStringLiteral("library"));
        // A library without an entry yields an empty optional here and shows its bare name.
        if (const auto counts = m_counts.value(library.id); counts && translator)
            label += QStringLiteral(" (") + libraryCountText(*translator, *counts, library.collectionType)
                + QLatin1Char(')');
        rows.append({RailDestination::Library, label, libraryGlyph(library.collectionType, directoryBrowsing(), false),
                     libraryGlyph(library.collectionType, directoryBrowsing(), true), library.id});
    }
    if (libraryItems().isEmpty())
        rows.append({RailDestination::Placeholder,
                     translated(QStringLiteral("libraries")),
                     QStringLiteral("video_library"),
                     QStringLiteral("video_library"),
                     {}});
    rows.append({RailDestination::Settings,
                 translated(QStringLiteral("settings")),
                 QStringLiteral("settings"),
                 QStringLiteral("settings_filled"),
                 {}});
    m_destinations.setRows(rows);
}

} // namespace velmo::library
