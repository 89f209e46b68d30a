#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmo::catalog {

namespace detail {

template <class T>
struct WorkState {
    std::function<T()> work;
    QMutex mutex;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    // Lives on the awaiting thread; the waiter is resumed from its event loop.
    std::shared_ptr<QObject> home;
};

template <class T>
struct WorkAwaiter {
    std::shared_ptr<WorkState<T>> state;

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

// Runs `work` on a worker thread of the global pool and resumes the awaiting coroutine on its own
// thread's event loop with the result, or rethrows what `work` threw. `work` must not touch
// anything the awaiting thread changes meanwhile: hand it its own copies.
template <class T>
QCoro::Task<T> onWorkerThread(std::function<T()> work)
{
    auto state = std::make_shared<detail::WorkState<T>>();
    state->work = std::move(work);
    state->home = std::shared_ptr<QObject>(new QObject, [](QObject *object) { object->deleteLater(); });
    QObject *home = state->home.get();
    QThreadPool::globalInstance()->start([state, home] {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(state->work());
        } catch (...) {
            error = std::current_exception();
        }
        state->work = nullptr;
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
    detail::WorkAwaiter<T> awaiter{state}; // named: g++ 12 mishandles temporaries in co_await
    co_return co_await awaiter;
}

} // namespace velmo::catalog
