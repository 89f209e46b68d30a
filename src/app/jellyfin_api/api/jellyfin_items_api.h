#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace velmo::jellyfin {

// The options of JellyfinItemsApi::list beside its fields, item types and limit.
struct JellyfinItemsListOptions {
    std::optional<QString> parentId;
    QStringList excludeItemTypes;
    QStringList sortBy;
    bool descending = false;
    std::optional<QString> searchTerm;
    QStringList filters;
    bool enableImages = true;
    bool enableUserData = true;
    qint64 startIndex = 0;
};

// Item lists, latest, continue watching and single items. Every operation needs a user id.
class JellyfinItemsApi {
public:
    explicit JellyfinItemsApi(std::shared_ptr<JellyfinConnection> connection) : m_connection(std::move(connection)) {}

    // GET /Items/Latest?userId&limit=12&parentId (bare when none): the objects of the answer's list.
    QCoro::Task<std::vector<JellyfinItem>> latest(std::optional<QString> parentId = std::nullopt) const;
    // GET /Items with userId, startIndex, recursive, enableImages, enableUserData, sortOrder,
    // limit, then parentId, includeItemTypes, excludeItemTypes, sortBy, searchTerm, filters and
    // fields when given.
    QCoro::Task<JellyfinQueryResult<JellyfinItem>> list(QStringList fields, QStringList includeItemTypes, qint64 limit,
                                                        JellyfinItemsListOptions options = {}) const;
    // GET /UserItems/Resume (audio and video).
    QCoro::Task<JellyfinQueryResult<JellyfinItem>> resume(std::optional<QString> parentId = std::nullopt) const;
    // GET /Items/<id>?userId; none when the server answers with no body (a 404 fails as notFound).
    QCoro::Task<std::optional<JellyfinItem>> byId(QString itemId) const;

private:
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
