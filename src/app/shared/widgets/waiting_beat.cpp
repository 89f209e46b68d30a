#include "app/shared/widgets/waiting_beat.h"

#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace velmo {

// One repeating timer of a clock for every running WaitingBeat on it; it stops with the last.
class SharedBeat : public std::enable_shared_from_this<SharedBeat> {
public:
    explicit SharedBeat(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

    // The beat of `clock`, shared with every WaitingBeat already running on it.
    static std::shared_ptr<SharedBeat> of(const std::shared_ptr<Clock> &clock)
    {
        // UI thread only, as every QML object.
        static std::vector<std::pair<const Clock *, std::weak_ptr<SharedBeat>>> beats;
        std::erase_if(beats, [](const auto &entry) { return entry.second.expired(); });
        for (const auto &[key, beat] : beats) {
            if (key == clock.get())
                return beat.lock();
        }
        auto beat = std::make_shared<SharedBeat>(clock);
        beats.emplace_back(clock.get(), beat);
        return beat;
    }

    int step() const { return m_step; }

    void join(WaitingBeat *member)
    {
        m_members.push_back(member);
        if (!m_timer)
            m_timer = m_clock->startTimer(
                WaitingBeat::kInterval, [this] { tick(); }, true);
    }

    void leave(WaitingBeat *member)
    {
        std::erase(m_members, member);
        if (m_members.empty())
            m_timer.reset();
    }

private:
    void tick()
    {
        // A member told of the beat may stop others, or drop the last hold on this object.
        const auto self = shared_from_this();
        ++m_step;
        std::vector<QPointer<WaitingBeat>> members(m_members.begin(), m_members.end());
        for (const auto &member : members) {
            if (member && std::find(m_members.begin(), m_members.end(), member.data()) != m_members.end())
                member->beatTo(m_step);
        }
    }

    std::shared_ptr<Clock> m_clock;
    std::vector<WaitingBeat *> m_members;
    int m_step = 0;
    std::unique_ptr<TimerHandle> m_timer;
};

WaitingBeat::WaitingBeat(QObject *parent) : state::ViewModel(parent) {}

WaitingBeat::~WaitingBeat()
{
    if (m_shared)
        m_shared->leave(this);
}

void WaitingBeat::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    follow();
    Q_EMIT runningChanged();
}

void WaitingBeat::componentComplete()
{
    state::ViewModel::componentComplete();
    m_complete = true;
    follow();
}

void WaitingBeat::follow()
{
    // Properties are set one by one while QML creates the object: join once the clock is known.
    const bool join = m_running && m_complete;
    if (join == bool(m_shared))
        return;
    if (!join) {
        std::exchange(m_shared, nullptr)->leave(this);
        return;
    }
    m_shared = SharedBeat::of(container() ? container()->clock() : Clock::system());
    m_shared->join(this);
    beatTo(m_shared->step());
}

void WaitingBeat::beatTo(int step)
{
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

} // namespace velmo
