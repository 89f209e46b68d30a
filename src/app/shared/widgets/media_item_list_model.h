#pragma once

#include "app/core/media/media_item.h"
#include "app/shared/widgets/media_card_entry.h"
#include "app/shared/widgets/media_item_ref.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>

#include <functional>

namespace velmo {

// A list of catalogue items for QML views: the item itself (role `item`, a MediaItemRef) and the
// flat texts a card and its caption lines show. A new list that only grows the old one at its end
// (the next page of a grid) is applied as an insertion, so views keep their delegates and scroll
// position; changed entries of the kept part are reported as changed; any other list resets.
class MediaItemListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by the screens' view models.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ItemRole = Qt::UserRole + 1,
        ItemIdRole,
        NameRole,
        TypeRole,
        ProductionYearRole,
        TitleRole,
        SubtitleRole,
        ImageUrlRole,
        // All that a MediaCard shows and offers (a MediaCardEntry), for its `entry`.
        CardRole,
    };
    Q_ENUM(Role)

    // The two caption lines under a card.
    struct Caption {
        QString title;
        QString subtitle;
    };
    using Describe = std::function<Caption(const media::MediaItem &)>;
    // A card's label in place of the one built from the item (its progress is still added).
    using SemanticLabel = std::function<QString(const media::MediaItem &)>;

    explicit MediaItemListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    // The list as set (shared, not copied).
    const QList<media::MediaItem> &items() const { return m_items; }
    const media::MediaItem &at(int row) const { return m_items.at(row); }
    Q_INVOKABLE velmo::MediaItemRef get(int row) const;

    void setItems(const QList<media::MediaItem> &items);
    // Image addresses: serverUrl + "/Items/" + id + suffix ("/Images/Primary?maxWidth=400"); ""
    // for every row while serverUrl is empty.
    void setImageAddress(const QString &serverUrl, const QString &suffix);
    // How the caption lines are made; by default the name and the production year.
    void setDescribe(Describe describe);
    // Cards labelled "title. subtitle" from the caption instead of by the item itself.
    void setLabelsFromCaptions(bool fromCaptions);
    // Cards labelled by `label` instead; it wins over setLabelsFromCaptions. Empty: as before.
    void setSemanticLabel(SemanticLabel label);

    // The name (or "") over the production year (or "").
    static Caption nameAndYear(const media::MediaItem &item);

Q_SIGNALS:
    void countChanged();
    // After every setItems.
    void itemsChanged();

private:
    QString imageUrlOf(const media::MediaItem &item) const;
    QString cardLabelOf(const media::MediaItem &item) const;
    MediaCardEntry cardEntryOf(const media::MediaItem &item) const;

    // Shares its storage with the list it was given (a page state's): no copy of the items.
    QList<media::MediaItem> m_items;
    QString m_serverUrl;
    QString m_imageSuffix;
    Describe m_describe = &MediaItemListModel::nameAndYear;
    bool m_labelsFromCaptions = false;
    SemanticLabel m_semanticLabel;
};

} // namespace velmo
