/*
 * Turns client item records into media items on a thread chosen by list length; the page overload
 * logs its skipped count and hands its items to the vector overload.
 */
#include "app/core/catalog/item_conversion.h"

#include "app/core/catalog/jellyfin_mapper.h"
#include "platform/logging/logger.h"
#include "platform/result/background.h"

namespace velmo::catalog {

QCoro::Task<QList<media::MediaItem>> toMediaItems(std::vector<jellyfin::JellyfinItem> items)
{
    // 199 items are converted on the calling thread, 200 on a worker.
    if (items.size() < kWorkerListSize)
        co_return JellyfinItemMapper::toDomain(items);
    // The client records, and the answer their raw objects keep alive, are released on the worker.
    auto converting = onWorkerThread([list = std::move(items)] { return JellyfinItemMapper::toDomain(list); });
    co_return co_await converting;
}

QCoro::Task<QList<media::MediaItem>> toMediaItems(jellyfin::JellyfinQueryResult<jellyfin::JellyfinItem> page)
{
    if (page.skippedItems > 0)
        logger().warning(QStringLiteral("[MediaRepo] Skipped ") + QString::number(page.skippedItems)
                         + QStringLiteral(" element(s) of a page that are no item"));
    // Held in a named local, since g++ 12 destroys temporaries of a co_await expression twice.
    auto converting = toMediaItems(std::move(page.items));
    co_return co_await converting;
}

} // namespace velmo::catalog
