#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace velmo::player {

// A value that arrives once, awaited by at most one coroutine. The waiter is resumed inside
// complete(); later completions are ignored. Hold it by shared_ptr so it outlives both sides.
template <class T>
class OneShot {
public:
    bool isCompleted() const { return m_value.has_value(); }

    void complete(T value)
    {
        if (m_value)
            return;
        m_value = std::move(value);
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

    struct Awaiter {
        std::shared_ptr<OneShot> shot;
        bool await_ready() const noexcept { return shot->m_value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { shot->m_waiter = waiter; }
        T await_resume() { return std::move(*shot->m_value); }
    };

    // co_await OneShot<T>::wait(shot)
    static Awaiter wait(std::shared_ptr<OneShot> shot) { return Awaiter{std::move(shot)}; }

private:
    std::optional<T> m_value;
    std::coroutine_handle<> m_waiter;
};

} // namespace velmo::player
