/*
 * Holds one season's episodes and derives each row's texts, image address and action keys when a
 * view asks for them. data() leaves the wording to the functions of detail_texts, so nothing
 * derived is stored that could go stale. setEpisodes() is the one way in: it ignores equal input,
 * refreshes rows in place when the ids match in order, and resets otherwise.
 */
#include "app/features/library/presentation/detail/episode_list_model.h"

#include "app/features/library/presentation/detail/detail_texts.h"

#include <algorithm>

namespace velmo::library {

EpisodeListModel::EpisodeListModel(QObject *parent) : QAbstractListModel(parent) {}

int EpisodeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_episodes.size());
}

QVariant EpisodeListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid, out-of-range and foreign indexes before at() is reached, which requires
    // a row that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &episode = m_episodes.at(index.row());
    switch (role) {
    case ItemIdRole:
        return episode.id;
    case Qt::DisplayRole:
    case TitleRole:
        return episodeTexts(episode).title;
    case RunTimeRole:
        return episodeTexts(episode).runTime;
    case OverviewRole:
        return episode.overview.value_or(QString());
    case PlayedRole:
        return episode.userData && episode.userData->played.value_or(false);
    case FavoriteRole:
        return episode.userData && episode.userData->isFavorite.value_or(false);
    case ImageUrlRole:
        return primaryImageAddress(m_serverUrl, episode.id, 400);
    case AccessibleLabelRole:
        return episodeTexts(episode).label;
    case ActionKeysRole:
        return episodeActionKeys(episode);
    default:
        return {};
    }
}

QHash<int, QByteArray> EpisodeListModel::roleNames() const
{
    return {{ItemIdRole, "itemId"},        {TitleRole, "title"},
            {RunTimeRole, "runTime"},      {OverviewRole, "overview"},
            {PlayedRole, "played"},        {FavoriteRole, "favorite"},
            {ImageUrlRole, "imageUrl"},    {AccessibleLabelRole, "accessibleLabel"},
            {ActionKeysRole, "actionKeys"}};
}

void EpisodeListModel::setEpisodes(QList<media::MediaItem> episodes, QString serverUrl)
{
    // The server address counts too: a new one changes every row's image address even when the
    // episodes are equal.
    if (episodes == m_episodes && serverUrl == m_serverUrl)
        return;
    // The same episodes with new states (after marking one): rows change in place, so the list
    // keeps its delegates and the keyboard focus stays on the row it was on.
    const bool sameRows = !m_episodes.isEmpty() && episodes.size() == m_episodes.size()
        && std::equal(episodes.begin(), episodes.end(), m_episodes.begin(),
                      [](const auto &a, const auto &b) { return a.id == b.id; });
    // An empty list never gets here, because index(size - 1) would then name no row.
    if (sameRows) {
        m_episodes = std::move(episodes);
        m_serverUrl = std::move(serverUrl);
        // Sent without a list of roles, which tells views that all of them may have changed.
        Q_EMIT dataChanged(index(0), index(int(m_episodes.size()) - 1));
        return;
    }
    // Compared before the move below, after which the old size is gone.
    const bool countChanges = episodes.size() != m_episodes.size();
    beginResetModel();
    m_episodes = std::move(episodes);
    m_serverUrl = std::move(serverUrl);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

} // namespace velmo::library
