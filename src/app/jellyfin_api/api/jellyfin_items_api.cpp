/*
 * Fetches media items in four ways: the latest, a filtered list, those to resume, and one by its
 * id. Each method copies the shared connection, requires a user id, sends one GET with the JSON
 * shape it expects and parses the reply. A missing user throws inside the coroutine, so the caller
 * meets the exception when awaiting the task. list() passes its reply to a page reader, while the
 * others parse it in place.
 */
#include "app/jellyfin_api/api/jellyfin_items_api.h"

#include "app/jellyfin_api/api/jellyfin_api_support.h"
#include "app/jellyfin_api/api/jellyfin_page_reader.h"

namespace velmo::jellyfin {

namespace {
// Turns an optional string into the optional query value that set() takes, so an absent parent can
// stay in the chained calls.
std::optional<http::QueryValue> optionalText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return http::QueryValue(*text);
}
} // namespace

QCoro::Task<std::vector<JellyfinItem>> JellyfinItemsApi::latest(std::optional<QString> parentId) const
{
    // Held by the coroutine itself, so the connection lasts through the wait even if this object
    // goes away.
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    // Comes before the query is built, so without a user no request is sent.
    const QString userId = detail::requireUser(*connection);
    http::QueryParameters query;
    query.set(QStringLiteral("userId"), userId)
        .set(QStringLiteral("limit"), 12)
        .set(QStringLiteral("parentId"), optionalText(parentId));
    // This endpoint replies with a plain array and no paging data, hence the Array shape and the
    // vector as result.
    const auto response = co_await connection->request(QStringLiteral("/Items/Latest"), std::nullopt, "GET",
                                                       std::move(query), http::JsonShape::Array);
    co_return JellyfinItem::listFromJson(response.data);
}

QCoro::Task<JellyfinQueryResult<JellyfinItem>> JellyfinItemsApi::list(QStringList fields, QStringList includeItemTypes,
                                                                      qint64 limit,
                                                                      JellyfinItemsListOptions options) const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    const QString userId = detail::requireUser(*connection);
    http::QueryParameters query;
    // startIndex counts items, not pages: with a limit of 20, a startIndex of 40 asks for the
    // third page, items 40 to 59.
    query.set(QStringLiteral("userId"), userId)
        .set(QStringLiteral("startIndex"), options.startIndex)
        .set(QStringLiteral("recursive"), true)
        .set(QStringLiteral("enableImages"), options.enableImages)
        .set(QStringLiteral("enableUserData"), options.enableUserData)
        .set(QStringLiteral("sortOrder"),
             options.descending ? QStringLiteral("Descending") : QStringLiteral("Ascending"))
        .set(QStringLiteral("limit"), limit);
    // From here on a filter is added only when it has content, so an empty list leaves its name
    // out of the query altogether.
    if (options.parentId)
        query.set(QStringLiteral("parentId"), *options.parentId);
    if (!includeItemTypes.isEmpty())
        query.set(QStringLiteral("includeItemTypes"), includeItemTypes);
    if (!options.excludeItemTypes.isEmpty())
        query.set(QStringLiteral("excludeItemTypes"), options.excludeItemTypes);
    if (!options.sortBy.isEmpty())
        query.set(QStringLiteral("sortBy"), options.sortBy);
    // An absent term and an empty one are treated alike: neither is sent.
    if (options.searchTerm && !options.searchTerm->isEmpty())
        query.set(QStringLiteral("searchTerm"), *options.searchTerm);
    if (!options.filters.isEmpty())
        query.set(QStringLiteral("filters"), options.filters);
    if (!fields.isEmpty())
        query.set(QStringLiteral("fields"), fields);
    // Not const, because the whole response is moved into the reader below.
    auto response = co_await connection->request(QStringLiteral("/Items"), std::nullopt, "GET", std::move(query),
                                                 http::JsonShape::Object);
    // Pages of any length can be asked for; a long one is read off the event loop.
    auto reading = detail::readItemPage(std::move(response));
    co_return co_await reading;
}

QCoro::Task<JellyfinQueryResult<JellyfinItem>> JellyfinItemsApi::resume(std::optional<QString> parentId) const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    const QString userId = detail::requireUser(*connection);
    http::QueryParameters query;
    // A fixed first page of at most 12 entries, limited to audio and video.
    query.set(QStringLiteral("userId"), userId)
        .set(QStringLiteral("startIndex"), 0)
        .set(QStringLiteral("enableImages"), true)
        .set(QStringLiteral("enableUserData"), true)
        .set(QStringLiteral("limit"), 12)
        .set(QStringLiteral("parentId"), optionalText(parentId))
        .set(QStringLiteral("mediaTypes"), QStringList{QStringLiteral("Audio"), QStringLiteral("Video")});
    const auto response = co_await connection->request(QStringLiteral("/UserItems/Resume"), std::nullopt, "GET",
                                                       std::move(query), http::JsonShape::Object);
    co_return JellyfinQueryResult<JellyfinItem>::fromJson(response.data);
}

QCoro::Task<std::optional<JellyfinItem>> JellyfinItemsApi::byId(QString itemId) const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    const QString userId = detail::requireUser(*connection);
    const JellyfinResponse response = co_await connection->request(
        QStringLiteral("/Items/") + itemId, std::nullopt, "GET",
        http::QueryParameters().set(QStringLiteral("userId"), userId), http::JsonShape::Object);
    // A reply without a body means there is no such item to return, not a failure, and is sorted
    // out before the JSON is parsed.
    if (!response.hasBody())
        co_return std::nullopt;
    co_return JellyfinItem::fromJson(response.data);
}

} // namespace velmo::jellyfin
