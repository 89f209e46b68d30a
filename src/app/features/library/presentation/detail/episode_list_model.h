#pragma once

#include "app/core/media/media_item.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace velmo::library {

// The episodes of the season shown in the season panel, as rows of texts.
class EpisodeListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by SeasonPanelModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        TitleRole,
        RunTimeRole,
        OverviewRole,
        PlayedRole,
        FavoriteRole,
        ImageUrlRole,
        AccessibleLabelRole,
        // The keys of the row's named actions while online (episodeActionKeys).
        ActionKeysRole,
    };
    Q_ENUM(Role)

    explicit EpisodeListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_episodes.size()); }
    const QList<media::MediaItem> &episodes() const { return m_episodes; }
    // The same episodes again (by id, in order) change their rows; any other list resets.
    void setEpisodes(QList<media::MediaItem> episodes, QString serverUrl);

Q_SIGNALS:
    void countChanged();

private:
    QList<media::MediaItem> m_episodes;
    QString m_serverUrl;
};

} // namespace velmo::library
