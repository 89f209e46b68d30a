#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velmo {

// A one-shot result that coroutines can await: complete() or fail() once (later calls are
// ignored); every waiter resumes inside that call, in the order it began waiting, and a waiter
// that comes later gets the result at once. Completion<void> carries no value. Copies share the
// same state. Single-threaded.
//
//   Completion<int> done;
//   auto task = [](Completion<int> c) -> QCoro::Task<int> { co_return co_await c.wait(); }(done);
//   done.complete(42);
template <class T>
class Completion {
    // What is kept: the value, or nothing for Completion<void>.
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    // Told +1 when a caller of wait() starts waiting and -1 once it has resumed, before the
    // result reaches it; never called for a caller that found the result already there.
    using WaiterCount = std::function<void(int delta)>;

    Completion() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->done; }

    void complete(Stored value) requires(!std::is_void_v<T>)
    {
        if (m_state->done)
            return;
        m_state->value.emplace(std::move(value));
        finish();
    }
    void complete() requires std::is_void_v<T>
    {
        if (m_state->done)
            return;
        m_state->value.emplace();
        finish();
    }
    void fail(std::exception_ptr error)
    {
        if (m_state->done)
            return;
        m_state->error = std::move(error);
        finish();
    }

    // Awaits the result; rethrows the failure.
    QCoro::Task<T> wait(WaiterCount countWaiter = {}) const { return waitFor(m_state, std::move(countWaiter)); }

private:
    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        const WaiterCount &countWaiter;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            state->waiters.push_back(handle);
            if (countWaiter)
                countWaiter(+1);
        }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<T> waitFor(std::shared_ptr<State> state, WaiterCount countWaiter)
    {
        const bool suspends = !state->done;
        Awaiter awaiter{state, countWaiter}; // named: g++ 12 mishandles temporaries in co_await
        co_await awaiter;
        if (suspends && countWaiter)
            countWaiter(-1);
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (std::is_void_v<T>)
            co_return;
        else
            // A copy: QCoro moves from an lvalue given to co_return, and every waiter shares it.
            co_return T(*state->value);
    }

    void finish()
    {
        auto state = m_state; // waiters may drop the last copy
        state->done = true;
        auto waiters = std::exchange(state->waiters, {});
        for (auto handle : waiters)
            handle.resume();
    }

    std::shared_ptr<State> m_state;
};

} // namespace velmo
