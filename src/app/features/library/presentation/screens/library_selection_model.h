#pragma once

#include "app/core/library/library_paging.h"
#include "app/core/media/library_counts.h"
#include "app/core/media/media_item.h"
#include "app/shared/widgets/media_item_list_model.h"
#include "platform/state/view_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>

#include <optional>
#include <vector>

namespace velmo::library {

// One library card: its name ("unnamed" without one), the icon of its kind and, once its counts
// have come, their text; for assistive tools "name (counts)".
struct LibraryCard {
    media::MediaItem library;
    QString name;
    QString glyph;
    QString countText;

    QString accessibleName() const;
    bool operator==(const LibraryCard &) const = default;
};

class LibraryCardsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by LibrarySelectionModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ItemRole = Qt::UserRole + 1, LibraryIdRole, NameRole, GlyphRole, CountTextRole, AccessibleNameRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_cards.size()); }
    void setCards(const QList<LibraryCard> &cards);
    // Changes one card's count text in place.
    void setCountText(int row, const QString &text);

Q_SIGNALS:
    void countChanged();

private:
    QList<LibraryCard> m_cards;
};

// The library selection screen: a card per library with its counts, and the switch that shows
// the hidden libraries (present while any library is hidden, whether or not it is listed).
class LibrarySelectionModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The libraries to show (a MediaItemListModel), in their order.
    Q_PROPERTY(QAbstractItemModel *libraries READ libraries WRITE setLibraries NOTIFY librariesChanged)
    Q_PROPERTY(velmo::library::LibraryCardsModel *cards READ cards CONSTANT)
    Q_PROPERTY(bool hasHiddenLibraries READ hasHiddenLibraries NOTIFY hiddenChanged)
    Q_PROPERTY(bool showingHidden READ showingHidden NOTIFY hiddenChanged)

public:
    explicit LibrarySelectionModel(QObject *parent = nullptr);

    QAbstractItemModel *libraries() const { return m_libraries; }
    void setLibraries(QAbstractItemModel *model);
    LibraryCardsModel *cards() { return &m_cards; }
    bool hasHiddenLibraries() const { return m_hidden.anyHidden; }
    bool showingHidden() const { return m_hidden.showing; }

    Q_INVOKABLE void toggleHidden();

Q_SIGNALS:
    void librariesChanged();
    void hiddenChanged();

protected:
    void start() override;

private:
    void rebuild();

    QPointer<MediaItemListModel> m_libraries;
    LibraryCardsModel m_cards{this};
    std::vector<state::Subscription> m_countWatches;
    HiddenLibrariesSwitch m_hidden;
};

} // namespace velmo::library
