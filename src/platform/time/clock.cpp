/*
 * Supplies time and timers in two forms: one over Qt and the system clock, and one whose time is a
 * counter that only advance() moves. On the fake clock, startTimer() files an entry in a shared
 * state and returns a handle that knows the entry's id, while advance() picks due entries from
 * that state and calls them. Handles hold the state weakly, so one may outlive its clock.
 */
#include "platform/time/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace velmo {

namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(Clock::Duration interval, std::function<void()> onFire, bool repeating) : m_onFire(std::move(onFire))
    {
        m_timer.setSingleShot(!repeating);
        m_timer.setInterval(interval);
        // Capturing this is sound because the connection belongs to m_timer, a member that dies
        // with the handle.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The callback may destroy this handle; keep a copy alive for the call.
            auto callback = m_onFire;
            callback();
        });
        m_timer.start();
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_onFire;
};

class SystemClock final : public Clock {
public:
    // Starts the count that monotonic() reads, so its zero is the moment this clock was built.
    SystemClock() { m_elapsed.start(); }
    WallTime now() const override { return std::chrono::system_clock::now(); }
    std::chrono::milliseconds monotonic() const override { return std::chrono::milliseconds{m_elapsed.elapsed()}; }
    std::unique_ptr<TimerHandle> startTimer(Duration interval, std::function<void()> onFire, bool repeating) override
    {
        return std::make_unique<QtTimerHandle>(interval, std::move(onFire), repeating);
    }

private:
    QElapsedTimer m_elapsed;
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    // Built on the first call and kept until the program exits; initialisation of a local static
    // is thread-safe.
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

struct FakeClock::State {
    struct Entry {
        quint64 id;
        // Measured on the elapsed counter, not in wall time.
        std::chrono::milliseconds due;
        Duration interval;
        bool repeating;
        std::function<void()> onFire;
    };
    WallTime start;
    std::chrono::milliseconds elapsed{0};
    quint64 nextId = 1;
    std::vector<Entry> timers;

    void remove(quint64 id)
    {
        // An absent id removes nothing, so stop() may run twice or after a one-shot has fired.
        std::erase_if(timers, [id](const Entry &e) { return e.id == id; });
    }
    bool contains(quint64 id) const
    {
        return std::any_of(timers.begin(), timers.end(), [id](const Entry &e) { return e.id == id; });
    }
};

namespace {
class FakeTimerHandle final : public TimerHandle {
public:
    FakeTimerHandle(std::weak_ptr<FakeClock::State> state, quint64 id) : m_state(std::move(state)), m_id(id) {}
    ~FakeTimerHandle() override { stop(); }
    void stop() override
    {
        if (auto s = m_state.lock())
            s->remove(m_id);
    }
    bool isActive() const override
    {
        auto s = m_state.lock();
        return s && s->contains(m_id);
    }

private:
    std::weak_ptr<FakeClock::State> m_state;
    quint64 m_id;
};
} // namespace

FakeClock::FakeClock(WallTime start) : m_state(std::make_shared<State>())
{
    m_state->start = start;
}

FakeClock::~FakeClock() = default;

Clock::WallTime FakeClock::now() const
{
    return m_state->start + m_state->elapsed;
}

std::chrono::milliseconds FakeClock::monotonic() const
{
    return m_state->elapsed;
}

std::unique_ptr<TimerHandle> FakeClock::startTimer(Duration interval, std::function<void()> onFire, bool repeating)
{
    const auto id = m_state->nextId++;
    m_state->timers.push_back({id, m_state->elapsed + interval, interval, repeating, std::move(onFire)});
    return std::make_unique<FakeTimerHandle>(m_state, id);
}

void FakeClock::advance(Duration by)
{
    const auto target = m_state->elapsed + by;
    // The search starts afresh each round because a callback may start or stop timers, which
    // invalidates iterators. With a repeating 300 ms timer started at 0, advance(1000) fires at
    // 300, 600 and 900, then leaves the clock at 1000.
    for (;;) {
        auto next = std::min_element(m_state->timers.begin(), m_state->timers.end(),
                                     [](const State::Entry &a, const State::Entry &b) {
                                         // Ids grow with each start, so timers due at the same
                                         // moment fire in the order they were started.
                                         return a.due < b.due || (a.due == b.due && a.id < b.id);
                                     });
        if (next == m_state->timers.end() || next->due > target)
            break;
        // Set before the call, so the callback reads its own due time and timers it starts count
        // from there.
        m_state->elapsed = next->due;
        auto callback = next->onFire;
        // The entry is rescheduled or erased before the call, since next may be invalid
        // afterwards. The 1 ms minimum step keeps a repeating timer of interval 0 from holding the
        // loop at one moment forever.
        if (next->repeating)
            next->due += std::max(next->interval, Duration{1});
        else
            m_state->timers.erase(next);
        callback();
    }
    m_state->elapsed = target;
}

int FakeClock::activeTimerCount() const
{
    return static_cast<int>(m_state->timers.size());
}

} // namespace velmo
