#include "app/core/catalog/item_conversion.h"

#include "app/core/catalog/background_work.h"
#include "app/core/catalog/jellyfin_mapper.h"

namespace velmo::catalog {

QCoro::Task<QList<media::MediaItem>> toMediaItems(std::vector<jellyfin::JellyfinItem> items)
{
    if (items.size() < kWorkerListSize)
        co_return JellyfinItemMapper::toDomain(items);
    // Named, not temporaries: g++ 12 mishandles temporaries in a co_await expression.
    std::function<QList<media::MediaItem>()> work = [list = std::move(items)] { return JellyfinItemMapper::toDomain(list); };
    auto converting = onWorkerThread<QList<media::MediaItem>>(std::move(work));
    co_return co_await converting;
}

} // namespace velmo::catalog
