#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace velmo::bench {

// A 1 ms timer on the UI thread; the largest gap between its ticks is the longest stall.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_clock.start();
        m_timer.start();
    }
    // Starts a new measurement from now.
    void restart()
    {
        m_lastTickNs = m_clock.nsecsElapsed();
        m_longestNs = 0;
    }
    double longestMs()
    {
        tick(); // the time since the last tick counts too
        return double(m_longestNs) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_lastTickNs);
        m_lastTickNs = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    qint64 m_longestNs = 0;
};

} // namespace velmo::bench
