#include "platform/result/background.h"
#include "support/await_task.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace velmo;

namespace {

// Notes the thread it is destroyed on; copies and moved-from husks note nothing.
class ThreadNote {
public:
    explicit ThreadNote(std::shared_ptr<std::atomic<QThread *>> note) : m_note(std::move(note)) {}
    ThreadNote(ThreadNote &&other) noexcept = default;
    ~ThreadNote()
    {
        if (m_note)
            m_note->store(QThread::currentThread());
    }

private:
    std::shared_ptr<std::atomic<QThread *>> m_note;
};

struct Outcome {
    int value = 0;
    QThread *workedOn = nullptr;
    QThread *resumedOn = nullptr;
    QThread *releasedOn = nullptr;
};

QCoro::Task<Outcome> runNoted(std::shared_ptr<std::atomic<QThread *>> released)
{
    auto worked = std::make_shared<std::atomic<QThread *>>(nullptr);
    auto running = onWorkerThread([note = ThreadNote(released), worked] {
        worked->store(QThread::currentThread());
        return 42;
    });
    Outcome outcome;
    outcome.value = co_await running;
    outcome.resumedOn = QThread::currentThread();
    outcome.workedOn = worked->load();
    // Released before the result was handed over.
    outcome.releasedOn = released->load();
    co_return outcome;
}

QCoro::Task<int> runFailing()
{
    auto running = onWorkerThread([]() -> int { throw std::runtime_error("worker broke"); });
    co_return co_await running;
}

} // namespace

class TestBackground : public QObject {
    Q_OBJECT

private slots:
    void runsOnAWorkerAndResumesOnTheAwaitingThread()
    {
        auto released = std::make_shared<std::atomic<QThread *>>(nullptr);
        const Outcome outcome = test::awaitTask(runNoted(released));
        QCOMPARE(outcome.value, 42);
        QVERIFY(outcome.workedOn);
        QVERIFY(outcome.workedOn != QThread::currentThread());
        QCOMPARE(outcome.resumedOn, QThread::currentThread());
        // What the work held is released on the worker, not by the awaiting thread.
        QCOMPARE(outcome.releasedOn, outcome.workedOn);
    }

    void whatTheWorkThrowsReachesTheAwaiter()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::awaitTask(runFailing()));
    }
};

QTEST_GUILESS_MAIN(TestBackground)
#include "test_background.moc"
