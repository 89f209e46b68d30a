#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace velmo {

// A one-shot result that coroutines can await: complete() or fail() once, every waiter resumes
// (at once when already done). Copies share the same state. Single-threaded.
//
//   Completion<int> done;
//   auto task = [](Completion<int> c) -> QCoro::Task<int> { co_return co_await c.wait(); }(done);
//   done.complete(42);
template <class T>
class Completion {
public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->done; }

    void complete(T value)
    {
        if (m_state->done)
            return;
        m_state->value.emplace(std::move(value));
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
    QCoro::Task<T> wait() const { return waitFor(m_state); }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<T> waitFor(std::shared_ptr<State> state)
    {
        Awaiter awaiter{state}; // named: g++ 12 mishandles temporaries in co_await
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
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
