#pragma once

#include "platform/state/view_model.h"
#include "platform/time/clock.h"

#include <QQmlEngine>

#include <memory>

namespace velmo {

// A QML timer driven by the container's Clock instead of wall time, so that screen tests move
// through snack-bar durations and similar waits with a FakeClock. Without a container (an engine
// that has none attached) it runs on the system clock.
//
//   ClockTimer { interval: 4000; running: bar.visible; onTriggered: host.hideCurrent() }
class ClockTimer : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool repeat READ repeat WRITE setRepeat NOTIFY repeatChanged)

public:
    explicit ClockTimer(QObject *parent = nullptr);
    ~ClockTimer() override;

    int interval() const { return m_interval; }
    void setInterval(int interval);
    bool running() const { return m_running; }
    void setRunning(bool running);
    bool repeat() const { return m_repeat; }
    void setRepeat(bool repeat);

    Q_INVOKABLE void start() { setRunning(true); }
    Q_INVOKABLE void stop() { setRunning(false); }
    // Starts the interval again from now.
    Q_INVOKABLE void restart();

    void componentComplete() override;

Q_SIGNALS:
    void triggered();
    void intervalChanged();
    void runningChanged();
    void repeatChanged();

private:
    void arm();
    void fire();
    std::shared_ptr<Clock> clock() const;

    int m_interval = 1000;
    bool m_running = false;
    bool m_repeat = false;
    bool m_complete = false;
    std::unique_ptr<TimerHandle> m_timer;
};

} // namespace velmo
