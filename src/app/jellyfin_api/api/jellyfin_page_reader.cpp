/*
 * Turns an answer into a page of items, choosing by its length between the calling thread and a
 * worker.
 */
#include "app/jellyfin_api/api/jellyfin_page_reader.h"

#include "platform/result/background.h"

namespace velmo::jellyfin::detail {

QCoro::Task<JellyfinQueryResult<JellyfinItem>> readItemPage(JellyfinResponse response)
{
    using Page = JellyfinQueryResult<JellyfinItem>;
    http::JsonBody answer = std::move(response.data);
    // This view points into the answer, so it must not be used once the answer has moved into the
    // worker's lambda. With 199 elements the page is read here, with 200 on a worker.
    const http::JsonView items = answer.view().member("Items");
    if (!items.isArray() || items.size() < kWorkerPageSize)
        co_return Page::fromJson(answer);
    // The lenient readers never throw.
    auto reading = onWorkerThread([answer = std::move(answer)] { return Page::fromJson(answer); });
    co_return co_await reading;
}

} // namespace velmo::jellyfin::detail
