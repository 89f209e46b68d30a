/*
 * Runs a QML timer on a Clock, holding at most one handle in m_timer. Changes to the properties
 * lead to arm(), which replaces the handle, and the clock's callback leads to fire(), which emits
 * triggered.
 */
#include "app/shared/widgets/clock_timer.h"

#include <QPointer>

#include <algorithm>

namespace velmo {

ClockTimer::ClockTimer(QObject *parent) : state::ViewModel(parent) {}

ClockTimer::~ClockTimer() = default;

void ClockTimer::setInterval(int interval)
{
    if (interval == m_interval)
        return;
    m_interval = interval;
    Q_EMIT intervalChanged();
    // A running timer starts over: changed to 4000 after 3000 ms, it waits the full 4000 from now.
    if (m_running)
        arm();
}

void ClockTimer::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    if (m_running)
        arm();
    else
        m_timer.reset();
    Q_EMIT runningChanged();
}

void ClockTimer::setRepeat(bool repeat)
{
    if (repeat == m_repeat)
        return;
    m_repeat = repeat;
    Q_EMIT repeatChanged();
    if (m_running)
        arm();
}

void ClockTimer::restart()
{
    if (!m_running) {
        setRunning(true);
        return;
    }
    arm();
}

void ClockTimer::componentComplete()
{
    state::ViewModel::componentComplete();
    // Must be set before arm(), which does nothing until then; a running set during creation takes
    // effect here.
    m_complete = true;
    if (m_running)
        arm();
}

std::shared_ptr<Clock> ClockTimer::clock() const
{
    return container() ? container()->clock() : Clock::system();
}

void ClockTimer::arm()
{
    m_timer.reset();
    // Properties are set one by one while QML creates the object: start once all are known.
    if (!m_complete)
        return;
    // The callback holds a guarded pointer, so a call after this object is destroyed does nothing.
    QPointer<ClockTimer> self(this);
    m_timer = clock()->startTimer(
        std::chrono::milliseconds(std::max(0, m_interval)),
        [self] {
            if (self)
                self->fire();
        },
        m_repeat);
}

void ClockTimer::fire()
{
    // A single shot is marked stopped before triggered goes out, so a handler that calls start()
    // arms it anew.
    if (!m_repeat) {
        m_timer.reset();
        m_running = false;
        Q_EMIT runningChanged();
    }
    Q_EMIT triggered();
}

} // namespace velmo
