#include "app/core/catalog/item_conversion.h"

#include "app/core/catalog/jellyfin_mapper.h"
#include "platform/result/background.h"

namespace velmo::catalog {

QCoro::Task<QList<media::MediaItem>> toMediaItems(std::vector<jellyfin::JellyfinItem> items)
{
    if (items.size() < kWorkerListSize)
        co_return JellyfinItemMapper::toDomain(items);
    // The client records, and the answer their raw objects keep alive, are released on the worker.
    auto converting = onWorkerThread([list = std::move(items)] { return JellyfinItemMapper::toDomain(list); });
    co_return co_await converting;
}

} // namespace velmo::catalog
