#include "app/shared/widgets/waiting_beat.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace velmo;

namespace {

// A beat as QML makes it: its container known, then its component complete.
std::unique_ptr<WaitingBeat> beatOf(state::Container &container)
{
    auto beat = std::make_unique<WaitingBeat>();
    beat->setContainer(&container);
    beat->componentComplete();
    return beat;
}

} // namespace

class TestWaitingBeat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // However many indicators wait, one timer moves them together; with none waiting, nothing
    // wakes the app up.
    void runningBeatsShareOneTimer()
    {
        auto clock = std::make_shared<FakeClock>();
        state::Container container({}, clock);
        auto first = beatOf(container);
        auto second = beatOf(container);
        QCOMPARE(clock->activeTimerCount(), 0);

        first->setRunning(true);
        second->setRunning(true);
        QCOMPARE(clock->activeTimerCount(), 1);
        QSignalSpy firstSteps(first.get(), &WaitingBeat::stepChanged);
        QSignalSpy secondSteps(second.get(), &WaitingBeat::stepChanged);
        clock->advance(WaitingBeat::kInterval * 3);
        QCOMPARE(firstSteps.count(), 3);
        QCOMPARE(secondSteps.count(), 3);
        QCOMPARE(first->step(), second->step());

        // One that starts later takes up the same count at once.
        auto late = beatOf(container);
        late->setRunning(true);
        QCOMPARE(late->step(), first->step());
        QCOMPARE(clock->activeTimerCount(), 1);

        // Stopped or gone, they hold no timer.
        first->setRunning(false);
        second.reset();
        clock->advance(WaitingBeat::kInterval);
        QCOMPARE(firstSteps.count(), 3);
        QCOMPARE(late->step(), first->step() + 1);
        late->setRunning(false);
        QCOMPARE(clock->activeTimerCount(), 0);
    }

    // A step may stop or destroy beats, the one told included (a screen that stops waiting).
    void aStepMayStopEveryBeat()
    {
        auto clock = std::make_shared<FakeClock>();
        state::Container container({}, clock);
        auto told = beatOf(container);
        auto other = beatOf(container);
        told->setRunning(true);
        other->setRunning(true);
        connect(told.get(), &WaitingBeat::stepChanged, this, [&] {
            other.reset();
            told->setRunning(false);
        });
        clock->advance(WaitingBeat::kInterval);
        QVERIFY(!other);
        QCOMPARE(clock->activeTimerCount(), 0);
        clock->advance(WaitingBeat::kInterval * 4);
        QCOMPARE(told->step(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWaitingBeat)
#include "test_waiting_beat.moc"
