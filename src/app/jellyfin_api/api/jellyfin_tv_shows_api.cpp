/*
 * Lists seasons, episodes and the next episodes to watch. Each public method is a plain function
 * that builds its query from the connection and the arguments straight away, then hands it to one
 * shared coroutine that sends it and reads a page of items. The user id is therefore the one the
 * connection has when the method is called.
 */
#include "app/jellyfin_api/api/jellyfin_tv_shows_api.h"

#include "app/jellyfin_api/api/jellyfin_api_support.h"

namespace velmo::jellyfin {

namespace {
// The parameters are values because the callers return before the request has finished; references
// to their locals would dangle after the first suspension.
QCoro::Task<JellyfinQueryResult<JellyfinItem>> page(std::shared_ptr<JellyfinConnection> connection, QString path,
                                                    http::QueryParameters query)
{
    const auto response =
        co_await connection->request(path, std::nullopt, "GET", std::move(query), http::JsonShape::Object);
    co_return JellyfinQueryResult<JellyfinItem>::fromJson(response.data);
}
} // namespace

QCoro::Task<JellyfinQueryResult<JellyfinItem>> JellyfinTvShowsApi::seasons(QString seriesId) const
{
    http::QueryParameters query;
    query.set(QStringLiteral("enableImages"), true).set(QStringLiteral("enableUserData"), true);
    if (m_connection->userId())
        query.set(QStringLiteral("userId"), *m_connection->userId());
    // Asks for the index number in addition to what the server sends by default.
    query.set(QStringLiteral("fields"), QStringLiteral("IndexNumber"));
    return page(m_connection, QStringLiteral("/Shows/") + seriesId + QStringLiteral("/Seasons"), std::move(query));
}

QCoro::Task<JellyfinQueryResult<JellyfinItem>>
JellyfinTvShowsApi::episodes(QString seriesId, std::optional<qint64> season, std::optional<QString> seasonId) const
{
    http::QueryParameters query;
    query.set(QStringLiteral("enableImages"), true).set(QStringLiteral("enableUserData"), true);
    if (m_connection->userId())
        query.set(QStringLiteral("userId"), *m_connection->userId());
    // Season and season id are independent: either, both or neither can be sent. Season 0 is a
    // real value and is sent, as only presence is tested.
    if (season)
        query.set(QStringLiteral("season"), *season);
    if (seasonId)
        query.set(QStringLiteral("seasonId"), *seasonId);
    query.set(QStringLiteral("fields"),
              QStringList{QStringLiteral("IndexNumber"), QStringLiteral("Overview"), QStringLiteral("RunTimeTicks"),
                          QStringLiteral("UserData")});
    return page(m_connection, QStringLiteral("/Shows/") + seriesId + QStringLiteral("/Episodes"), std::move(query));
}

QCoro::Task<JellyfinQueryResult<JellyfinItem>> JellyfinTvShowsApi::nextUp(qint64 limit, std::optional<QString> seriesId,
                                                                          std::optional<QString> parentId,
                                                                          QStringList fields) const
{
    http::QueryParameters query;
    // These switches are fixed for every caller: items that can be resumed are included,
    // rewatching is off, and the total count is requested with the page.
    query.set(QStringLiteral("enableImages"), true)
        .set(QStringLiteral("enableUserData"), true)
        .set(QStringLiteral("enableTotalRecordCount"), true)
        .set(QStringLiteral("disableFirstEpisode"), false)
        .set(QStringLiteral("enableResumable"), true)
        .set(QStringLiteral("enableRewatching"), false);
    if (m_connection->userId())
        query.set(QStringLiteral("userId"), *m_connection->userId());
    if (seriesId)
        query.set(QStringLiteral("seriesId"), *seriesId);
    if (parentId)
        query.set(QStringLiteral("parentId"), *parentId);
    query.set(QStringLiteral("limit"), limit);
    // An empty list leaves the parameter out instead of sending it without a value.
    if (!fields.isEmpty())
        query.set(QStringLiteral("fields"), fields);
    return page(m_connection, QStringLiteral("/Shows/NextUp"), std::move(query));
}

} // namespace velmo::jellyfin
