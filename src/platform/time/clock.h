#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace velmo {

// A running timer; destroying the handle stops it.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Every timer and time-out of the app comes from a Clock, so tests can run a
// 10 s wait in no time with a FakeClock. Callbacks run on the thread that started
// the timer (the UI event loop in the app).
class Clock {
public:
    using Duration = std::chrono::milliseconds;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    virtual WallTime now() const = 0;
    // Milliseconds since an arbitrary start, never going backwards.
    virtual std::chrono::milliseconds monotonic() const = 0;
    virtual std::unique_ptr<TimerHandle> startTimer(Duration interval, std::function<void()> onFire,
                                                    bool repeating = false) = 0;

    // The real clock over QTimer; shared process-wide.
    static std::shared_ptr<Clock> system();
};

// A clock that only moves when told to; timers fire inside advance().
class FakeClock : public Clock {
public:
    explicit FakeClock(WallTime start = WallTime{std::chrono::seconds{1'700'000'000}});
    ~FakeClock() override;

    WallTime now() const override;
    std::chrono::milliseconds monotonic() const override;
    std::unique_ptr<TimerHandle> startTimer(Duration interval, std::function<void()> onFire,
                                            bool repeating = false) override;

    // Moves time forward, firing due timers in time order.
    void advance(Duration by);
    int activeTimerCount() const;

    struct State; // shared with the timer handles

private:
    std::shared_ptr<State> m_state;
};

} // namespace velmo
