/*
 * Serves catalogue items to QML views and keeps those views in step with the items and the display
 * settings. data() derives each value on request and caches nothing, so a setter stores its value
 * and then announces the roles computed from it. A role that comes to depend on a setting must
 * therefore join that setter's role list. The card role bundles the image address, label, progress
 * and actions of a row into one value, and so appears in the list of every display setter.
 */
#include "app/shared/widgets/media_item_list_model.h"

#include "app/shared/widgets/l10n.h"
#include "app/shared/widgets/media_card_facts.h"

namespace velmo {

using media::MediaItem;

MediaItemListModel::MediaItemListModel(QObject *parent) : QAbstractListModel(parent) {}

int MediaItemListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant MediaItemListModel::data(const QModelIndex &index, int role) const
{
    // Rejects rows outside the list as well as invalid indexes, so the at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto *item = &m_items.at(index.row());
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(MediaItemRef(*item));
    case ItemIdRole:
        return item->id;
    case Qt::DisplayRole:
    case NameRole:
        return item->name.value_or(QString());
    case TypeRole:
        return item->type.value_or(QString());
    case ProductionYearRole:
        // A null pointer variant reaches QML as null, whereas an empty QVariant would arrive as
        // undefined.
        return item->productionYear ? QVariant(static_cast<qlonglong>(*item->productionYear))
                                    : QVariant::fromValue(nullptr);
    case TitleRole:
        return m_describe(*item).title;
    case SubtitleRole:
        return m_describe(*item).subtitle;
    case ImageUrlRole:
        return imageUrlOf(*item);
    case CardRole:
        return QVariant::fromValue(cardEntryOf(*item));
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaItemListModel::roleNames() const
{
    return {{ItemRole, "item"},
            {ItemIdRole, "itemId"},
            {NameRole, "name"},
            {TypeRole, "type"},
            {ProductionYearRole, "productionYear"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {ImageUrlRole, "imageUrl"},
            {CardRole, "card"}};
}

MediaItemRef MediaItemListModel::get(int row) const
{
    if (row < 0 || row >= m_items.size())
        return {};
    return MediaItemRef(m_items.at(row));
}

void MediaItemListModel::setItems(const QList<MediaItem> &items)
{
    // The very list again (a paging state that only changed its flags): nothing to compare, which
    // for a long library is thousands of records on the UI thread.
    if (!items.isEmpty() && items.constData() == m_items.constData() && items.size() == m_items.size()) {
        Q_EMIT itemsChanged();
        return;
    }
    const auto before = m_items.size();
    // Only ids decide whether the old list is a prefix of the new one. From [a, b], the list [a,
    // b, c] counts as growth, while [a] and [b, a] reset. An empty old list resets too.
    bool keepsPrefix = before > 0 && before <= items.size();
    for (qsizetype i = 0; keepsPrefix && i < before; ++i)
        keepsPrefix = m_items.at(i).id == items.at(i).id;
    if (!keepsPrefix) {
        beginResetModel();
        m_items = items;
        endResetModel();
    } else {
        // Differences are collected while the old items are still here to compare with, and
        // announced after the assignment, when views read the new values.
        QList<int> changed;
        for (qsizetype i = 0; i < before; ++i) {
            if (!(m_items.at(i) == items.at(i)))
                changed.append(int(i));
        }
        // Must come before the assignment, as views expect the old row count until then. Growing
        // from 2 to 5 items inserts rows 2 to 4, both ends included.
        if (items.size() > before)
            beginInsertRows({}, int(before), int(items.size() - 1));
        m_items = items;
        if (items.size() > before)
            endInsertRows();
        for (const int row : std::as_const(changed))
            Q_EMIT dataChanged(index(row), index(row));
    }
    // A reset to a list of equal length leaves the count alone and emits nothing here.
    if (m_items.size() != before)
        Q_EMIT countChanged();
    Q_EMIT itemsChanged();
}

void MediaItemListModel::setImageAddress(const QString &serverUrl, const QString &suffix)
{
    if (serverUrl == m_serverUrl && suffix == m_imageSuffix)
        return;
    m_serverUrl = serverUrl;
    m_imageSuffix = suffix;
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size() - 1)), {ImageUrlRole, CardRole});
}

void MediaItemListModel::setDescribe(Describe describe)
{
    // An empty function restores the default, so m_describe can be called without a test; calling
    // an empty std::function would throw.
    m_describe = describe ? std::move(describe) : Describe(&MediaItemListModel::nameAndYear);
    // The card role is included because its label may be built from the caption.
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size() - 1)), {TitleRole, SubtitleRole, CardRole});
}

void MediaItemListModel::setLabelsFromCaptions(bool fromCaptions)
{
    if (fromCaptions == m_labelsFromCaptions)
        return;
    m_labelsFromCaptions = fromCaptions;
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size() - 1)), {CardRole});
}

void MediaItemListModel::setSemanticLabel(SemanticLabel label)
{
    // Stored functions can't be compared, so each call announces a change, even with the same
    // function.
    m_semanticLabel = std::move(label);
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size() - 1)), {CardRole});
}

MediaItemListModel::Caption MediaItemListModel::nameAndYear(const MediaItem &item)
{
    return {item.name.value_or(QString()), item.productionYear ? QString::number(*item.productionYear) : QString()};
}

QString MediaItemListModel::imageUrlOf(const MediaItem &item) const
{
    // An empty suffix gives no address either, so both parts must be set before images appear.
    if (m_serverUrl.isEmpty() || m_imageSuffix.isEmpty())
        return {};
    return m_serverUrl + QStringLiteral("/Items/") + item.id + m_imageSuffix;
}

QString MediaItemListModel::cardLabelOf(const MediaItem &item) const
{
    std::optional<QString> semantic;
    if (m_semanticLabel) {
        // The label function wins over the caption. With the caption, "Dune" over "2021" becomes
        // "Dune. 2021", and cards::label() then appends progress and the unplayed count.
        semantic = m_semanticLabel(item);
    } else if (m_labelsFromCaptions) {
        const auto caption = m_describe(item);
        semantic = caption.title + QStringLiteral(". ") + caption.subtitle;
    }
    const auto translator = L10n::translator();
    return cards::label(translator.get(), item, semantic, std::nullopt);
}

MediaCardEntry MediaItemListModel::cardEntryOf(const MediaItem &item) const
{
    const auto translator = L10n::translator();
    MediaCardEntry entry;
    entry.itemId = item.id;
    // Without an address the entry keeps its default empty QUrl.
    if (const QString address = imageUrlOf(item); !address.isEmpty())
        entry.imageUrl = QUrl(address);
    entry.label = cardLabelOf(item);
    entry.aspectRatio = cards::aspectRatioOf(item);
    entry.progress = cards::progressOf(item).value_or(-1.0);
    entry.unplayedText = cards::unplayedText(translator.get(), item).value_or(QString());
    // Both action lists are filled, so the entry doesn't depend on the connection state and stays
    // valid when that changes.
    entry.onlineActions = cards::actionKeys(item, true);
    entry.offlineActions = cards::actionKeys(item, false);
    entry.item = MediaItemRef(item);
    return entry;
}

} // namespace velmo
