#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmo {

namespace detail {

template <class T, class Work>
struct BackgroundState {
    std::optional<Work> work;
    QMutex mutex;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    // Lives on the awaiting thread; the waiter is resumed from its event loop.
    std::shared_ptr<QObject> home;
};

template <class T, class Work>
struct BackgroundAwaiter {
    std::shared_ptr<BackgroundState<T, Work>> state;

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
    T await_resume()
    {
        QMutexLocker lock(&state->mutex);
        if (state->error)
            std::rethrow_exception(state->error);
        return std::move(*state->value);
    }
};

} // namespace detail

// Runs `work` on a thread of the global pool and resumes the awaiting coroutine on its own
// thread's event loop with what `work` returned, or rethrows what it threw. `work`, with all it
// holds, is destroyed on the worker once it has run, so that releasing big inputs costs the
// worker, not the awaiting thread. It must not touch anything the awaiting thread changes
// meanwhile: hand it its own copies.
//
//   auto sum = co_await onWorkerThread([numbers = std::move(numbers)] { return add(numbers); });
template <class Work>
QCoro::Task<std::invoke_result_t<Work &>> onWorkerThread(Work work)
{
    using T = std::invoke_result_t<Work &>;
    using State = detail::BackgroundState<T, Work>;
    auto state = std::make_shared<State>();
    state->work.emplace(std::move(work));
    state->home = std::shared_ptr<QObject>(new QObject, [](QObject *object) { object->deleteLater(); });
    QObject *home = state->home.get();
    QThreadPool::globalInstance()->start([state, home] {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace((*state->work)());
        } catch (...) {
            error = std::current_exception();
        }
        state->work.reset();
        QMutexLocker lock(&state->mutex);
        state->value = std::move(value);
        state->error = error;
        state->done = true;
        if (state->waiter) {
            QMetaObject::invokeMethod(
                home, [handle = state->waiter] { handle.resume(); }, Qt::QueuedConnection);
            state->waiter = {};
        }
    });
    detail::BackgroundAwaiter<T, Work> awaiter{state}; // named: g++ 12 mishandles temporaries in co_await
    co_return co_await awaiter;
}

} // namespace velmo
