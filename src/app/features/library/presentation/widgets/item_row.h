#pragma once

#include "app/core/media/media_item.h"
#include "app/shared/widgets/media_item_list_model.h"
#include "platform/state/async_value.h"

#include <QObject>
#include <QQmlEngine>

namespace velmo::library {

// One row of cards fed by a list cell, as QML shows it: loading (the placeholder row), failed
// (with the error's text), empty, or its items. A refresh (the cell invalidated) keeps showing
// the earlier items until the new ones arrive; a reload for new inputs shows the placeholder.
class ItemRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by the screens' view models.")
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(QAbstractItemModel *items READ items CONSTANT)

public:
    enum Status { Loading, Failed, Empty, Ready };
    Q_ENUM(Status)

    explicit ItemRow(QObject *parent = nullptr);

    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    MediaItemListModel *items() { return &m_items; }
    MediaItemListModel &list() { return m_items; }

    void apply(const state::AsyncValue<QList<media::MediaItem>> &value);

Q_SIGNALS:
    void statusChanged();

private:
    Status m_status = Loading;
    QString m_errorText;
    MediaItemListModel m_items{this};
};

// The caption of a card in a home row: an episode's series (else its own name) over "S1:E2" and,
// when the series is known and the episode has a name, " - " and the name; any other item's name
// over its production year.
MediaItemListModel::Caption rowCaption(const media::MediaItem &item);

} // namespace velmo::library
