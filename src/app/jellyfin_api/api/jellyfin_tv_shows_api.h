#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmo::jellyfin {

// Seasons, episodes and next up; "userId" is sent when the connection has one.
class JellyfinTvShowsApi {
public:
    explicit JellyfinTvShowsApi(std::shared_ptr<JellyfinConnection> connection) : m_connection(std::move(connection)) {}

    // GET /Shows/<id>/Seasons.
    QCoro::Task<JellyfinQueryResult<JellyfinItem>> seasons(QString seriesId) const;
    // GET /Shows/<id>/Episodes; season is the season number.
    QCoro::Task<JellyfinQueryResult<JellyfinItem>> episodes(QString seriesId,
                                                            std::optional<qint64> season = std::nullopt,
                                                            std::optional<QString> seasonId = std::nullopt) const;
    // GET /Shows/NextUp.
    QCoro::Task<JellyfinQueryResult<JellyfinItem>> nextUp(qint64 limit, std::optional<QString> seriesId = std::nullopt,
                                                          std::optional<QString> parentId = std::nullopt,
                                                          QStringList fields = {}) const;

private:
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
