#include "app/jellyfin_api/api/jellyfin_page_reader.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <memory>
#include <optional>

namespace velmo::jellyfin::detail {

namespace {

using Page = JellyfinQueryResult<JellyfinItem>;

Page readNow(const nlohmann::ordered_json &json)
{
    return Page::fromJson(json, &JellyfinItem::fromJson);
}

struct Reading {
    std::optional<nlohmann::ordered_json> answer;
    QMutex mutex;
    bool done = false;
    std::optional<Page> page;
    std::coroutine_handle<> waiter;
    // Lives on the awaiting thread; the waiter is resumed from its event loop.
    std::shared_ptr<QObject> home;
};

struct ReadingAwaiter {
    std::shared_ptr<Reading> state;

    bool await_ready() const
    {
        QMutexLocker lock(&state->mutex);
        return state->done;
    }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        QMutexLocker lock(&state->mutex);
        if (state->done)
            return false;
        state->waiter = handle;
        return true;
    }
    Page await_resume()
    {
        QMutexLocker lock(&state->mutex);
        return std::move(*state->page);
    }
};

} // namespace

QCoro::Task<JellyfinQueryResult<JellyfinItem>> readItemPage(JellyfinResponse response)
{
    // Moved, not copied: the answer may be tens of megabytes.
    nlohmann::ordered_json answer =
        response.hasBody() ? std::move(*response.data) : nlohmann::ordered_json::object();
    response.data.reset();
    const auto items = answer.find("Items");
    if (items == answer.end() || !items->is_array() || items->size() < kWorkerPageSize)
        co_return readNow(answer);

    auto state = std::make_shared<Reading>();
    state->answer = std::move(answer);
    state->home = std::shared_ptr<QObject>(new QObject, [](QObject *object) { object->deleteLater(); });
    QObject *home = state->home.get();
    // The lenient readers never throw.
    QThreadPool::globalInstance()->start([state, home] {
        Page page = readNow(*state->answer);
        state->answer.reset();
        QMutexLocker lock(&state->mutex);
        state->page = std::move(page);
        state->done = true;
        if (state->waiter) {
            QMetaObject::invokeMethod(
                home, [handle = state->waiter] { handle.resume(); }, Qt::QueuedConnection);
            state->waiter = {};
        }
    });
    ReadingAwaiter awaiter{state}; // named: g++ 12 mishandles temporaries in co_await
    co_return co_await awaiter;
}

} // namespace velmo::jellyfin::detail
