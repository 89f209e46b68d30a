/*
 * Builds a card for each library of an outside list model and fills in the count texts as they
 * arrive. A change of the list, a new list or the start of the model runs rebuild(), which
 * replaces all cards and then listens to one counts provider per row. Those listeners write into
 * single rows, so a count arriving does not reset the model. The switch for hidden libraries is
 * followed separately and does not touch the cards; the list given from outside decides which ones
 * appear.
 */
#include "app/features/library/presentation/screens/library_selection_model.h"

#include "app/core/catalog/hidden_library_ids.h"
#include "app/core/library/library_paging.h"
#include "app/core/library/library_providers.h"
#include "app/features/library/presentation/screens/tablet_navigation_shell_model.h"
#include "app/shared/widgets/l10n.h"

namespace velmo::library {

QString LibraryCard::accessibleName() const
{
    // The name "Films" with the count text "12" gives "Films (12)"; without a count text the
    // brackets are left out.
    return countText.isEmpty() ? name : name + QStringLiteral(" (") + countText + QLatin1Char(')');
}

int LibraryCardsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant LibraryCardsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &card = m_cards.at(index.row());
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(MediaItemRef(card.library));
    case LibraryIdRole:
        return card.library.id;
    case Qt::DisplayRole:
    case NameRole:
        return card.name;
    case GlyphRole:
        return card.glyph;
    case CountTextRole:
        return card.countText;
    case AccessibleNameRole:
        return card.accessibleName();
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryCardsModel::roleNames() const
{
    return {{ItemRole, "item"},   {LibraryIdRole, "libraryId"}, {NameRole, "name"},
            {GlyphRole, "glyph"}, {CountTextRole, "countText"}, {AccessibleNameRole, "accessibleName"}};
}

void LibraryCardsModel::setCards(const QList<LibraryCard> &cards)
{
    // Only the size is compared, so countChanged() stays silent when cards are replaced by the
    // same number of others, while the reset still reaches the views.
    const auto before = m_cards.size();
    beginResetModel();
    m_cards = cards;
    endResetModel();
    if (before != m_cards.size())
        Q_EMIT countChanged();
}

void LibraryCardsModel::setCountText(int row, const QString &text)
{
    // The range check also lets a caller pass a row that no longer exists; an unchanged text
    // causes no signal.
    if (row < 0 || row >= m_cards.size() || m_cards.at(row).countText == text)
        return;
    m_cards[row].countText = text;
    // The accessible name contains the count text, so both roles have to be announced.
    Q_EMIT dataChanged(index(row), index(row), {CountTextRole, AccessibleNameRole});
}

LibrarySelectionModel::LibrarySelectionModel(QObject *parent) : state::ViewModel(parent) {}

void LibrarySelectionModel::setLibraries(QAbstractItemModel *model)
{
    // A model of another type becomes null here and is treated as no list.
    auto *list = qobject_cast<MediaItemListModel *>(model);
    if (list == m_libraries)
        return;
    // The former list may live on; without this its changes would still rebuild the cards.
    if (m_libraries)
        disconnect(m_libraries, nullptr, this, nullptr);
    m_libraries = list;
    if (m_libraries)
        connect(m_libraries, &MediaItemListModel::itemsChanged, this, &LibrarySelectionModel::rebuild);
    Q_EMIT librariesChanged();
    // itemsChanged reports later changes only, so the items already in the list are read now.
    rebuild();
}

void LibrarySelectionModel::start()
{
    watch(hiddenLibrariesSwitchProvider, [this](const HiddenLibrariesSwitch &now) {
        if (now == m_hidden)
            return;
        m_hidden = now;
        Q_EMIT hiddenChanged();
    });
    // A list set before there was a container got its cards but no count listeners; this second
    // run adds them.
    rebuild();
}

void LibrarySelectionModel::toggleHidden()
{
    if (container())
        container()->read(showHiddenLibrariesProvider.notifier())->toggle();
}

void LibrarySelectionModel::rebuild()
{
    const auto libraries = m_libraries ? m_libraries->items() : QList<media::MediaItem>();
    const auto translator = L10n::translator();
    QList<LibraryCard> cards;
    for (const auto &library : libraries) {
        LibraryCard card{
            library, library.name.value_or(QString()), libraryGlyph(library.collectionType, false, false), {}};
        // Only a missing name is replaced; a name that is present but empty stays empty.
        if (!library.name)
            card.name = translator ? translator->tr(QStringLiteral("unnamed")) : QStringLiteral("unnamed");
        cards.append(std::move(card));
    }
    // The cards come before the listeners, because setCountText() ignores rows that do not exist
    // yet.
    m_cards.setCards(cards);
    // The former listeners hold row numbers of the old list and would write counts onto the wrong
    // cards.
    m_countWatches.clear();
    if (!container())
        return;
    for (int row = 0; row < libraries.size(); ++row) {
        const auto library = libraries.at(row);
        m_countWatches.push_back(container()->listen(
            libraryCountsProvider(library),
            [this, row, library](const state::AsyncValue<std::optional<media::LibraryCounts>> &value) {
                const auto translator = L10n::translator();
                QString text;
                // Loading, an error, absent counts or a missing translator all give an empty text,
                // which also clears an earlier one.
                if (value.form() == state::AsyncValue<std::optional<media::LibraryCounts>>::Form::Data && *value.value()
                    && translator)
                    text = libraryCountText(*translator, **value.value(), library.collectionType);
                m_cards.setCountText(row, text);
            },
            true));
    }
}

} // namespace velmo::library
