#pragma once

#include "platform/result/completion.h"

#include <QCoro/QCoroTask>

#include <utility>

namespace velmo::catalog {

// Runs asynchronous operations one after another in the order they asked: each awaits its turn,
// holds it across its own awaits and hands it on when the Turn is released or destroyed, also
// when the operation fails or throws. Single-threaded (the UI event loop).
//
//   auto turn = co_await m_turns.next();
//   ... read, change, write ...
//   // the next operation starts once `turn` goes
class TurnQueue {
public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(Completion<void> done) : m_done(std::move(done)), m_held(true) {}
        Turn(Turn &&other) noexcept : m_done(other.m_done), m_held(std::exchange(other.m_held, false)) {}
        Turn &operator=(Turn &&other) noexcept
        {
            if (this != &other) {
                release();
                m_done = other.m_done;
                m_held = std::exchange(other.m_held, false);
            }
            return *this;
        }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn() { release(); }

        // Lets the next operation start now.
        void release()
        {
            if (std::exchange(m_held, false))
                m_done.complete();
        }

    private:
        Completion<void> m_done;
        bool m_held = false;
    };

    // Completes when every earlier turn has been released.
    QCoro::Task<Turn> next()
    {
        Completion<void> previous = m_tail;
        Completion<void> mine;
        m_tail = mine;
        return waitForTurn(std::move(previous), std::move(mine));
    }

    // True when no turn is held or waiting.
    bool idle() const { return m_tail.isDone(); }

private:
    static QCoro::Task<Turn> waitForTurn(Completion<void> previous, Completion<void> mine)
    {
        Turn turn(std::move(mine)); // handed on even if the wait below throws
        co_await previous.wait();
        co_return turn;
    }

    Completion<void> m_tail = done();

    static Completion<void> done()
    {
        Completion<void> c;
        c.complete();
        return c;
    }
};

} // namespace velmo::catalog
