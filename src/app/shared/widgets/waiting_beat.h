#pragma once

#include "platform/state/view_model.h"
#include "platform/time/clock.h"

#include <QQmlEngine>

#include <chrono>
#include <memory>

namespace velmo {

class SharedBeat;

// The beat that moves every waiting indicator (spinners, skeleton shimmers). All running beats
// of one clock share a single repeating timer, so however many indicators wait together the
// window changes once per beat, a few times a second, instead of being redrawn at frame rate for
// as long as an answer takes (under software rendering that kept several cores busy). With no
// running beat there is no timer at all. The timer comes from the container's clock, so screen
// tests step it with a FakeClock.
//
//   WaitingBeat { id: beat; running: spinner.visible }
//   Rectangle { opacity: beat.step % 2 ? 1 : 0.6 }
class WaitingBeat : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // The shared count of beats: the same number in every running WaitingBeat of the clock.
    Q_PROPERTY(int step READ step NOTIFY stepChanged)

public:
    static constexpr std::chrono::milliseconds kInterval{125};

    explicit WaitingBeat(QObject *parent = nullptr);
    ~WaitingBeat() override;

    bool running() const { return m_running; }
    void setRunning(bool running);
    int step() const { return m_step; }

    void componentComplete() override;

Q_SIGNALS:
    void runningChanged();
    void stepChanged();

private:
    friend class SharedBeat;
    void follow();
    void beatTo(int step);

    bool m_running = false;
    bool m_complete = false;
    int m_step = 0;
    std::shared_ptr<SharedBeat> m_shared;
};

} // namespace velmo
