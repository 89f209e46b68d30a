#include "platform/result/completion.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <stdexcept>

using namespace velmo;

namespace {

// Awaits `completion` and notes, in `log`, when it got its result (coroutine lambdas must not capture).
QCoro::Task<> record(Completion<int> completion, QStringList *log, QString name,
                     Completion<int>::WaiterCount count = {})
{
    try {
        const int value = co_await completion.wait(std::move(count));
        log->append(name + QLatin1Char('=') + QString::number(value));
    } catch (const std::runtime_error &e) {
        log->append(name + QLatin1Char('!') + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> recordVoid(Completion<void> completion, QStringList *log)
{
    co_await completion.wait();
    log->append(QStringLiteral("done"));
}

} // namespace

class TestCompletion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyWaiterResumesInsideComplete()
    {
        Completion<int> completion;
        QStringList log;
        auto first = record(completion, &log, QStringLiteral("a"));
        auto second = record(completion, &log, QStringLiteral("b"));
        QVERIFY(log.isEmpty());
        completion.complete(7);
        QCOMPARE(log, (QStringList{QStringLiteral("a=7"), QStringLiteral("b=7")}));
        QVERIFY(first.isReady() && second.isReady());

        // Later results are ignored; a late waiter gets the first one at once.
        completion.complete(8);
        completion.fail(std::make_exception_ptr(std::runtime_error("late")));
        auto late = record(completion, &log, QStringLiteral("c"));
        QCOMPARE(log.last(), QStringLiteral("c=7"));
    }

    void aFailureReachesEveryWaiter()
    {
        Completion<int> completion;
        QStringList log;
        auto first = record(completion, &log, QStringLiteral("a"));
        auto copy = completion; // copies share the state
        copy.fail(std::make_exception_ptr(std::runtime_error("broken")));
        auto late = record(completion, &log, QStringLiteral("b"));
        QCOMPARE(log, (QStringList{QStringLiteral("a!broken"), QStringLiteral("b!broken")}));
        QVERIFY(completion.isDone());
    }

    void countsTheWaitersThatSuspend()
    {
        Completion<int> completion;
        QStringList log;
        int waiting = 0;
        QList<int> seen;
        const auto count = [&](int delta) {
            waiting += delta;
            seen << waiting;
        };
        auto first = record(completion, &log, QStringLiteral("a"), count);
        auto second = record(completion, &log, QStringLiteral("b"), count);
        QCOMPARE(waiting, 2);
        completion.complete(1);
        // Each waiter is counted out before its result reaches it.
        QCOMPARE(seen, (QList<int>{1, 2, 1, 0}));
        QCOMPARE(log, (QStringList{QStringLiteral("a=1"), QStringLiteral("b=1")}));

        // Nothing to count for a waiter that finds the result there.
        auto late = record(completion, &log, QStringLiteral("c"), count);
        QCOMPARE(seen.size(), 4);
    }

    void aVoidCompletionOnlySignals()
    {
        Completion<void> completion;
        QStringList log;
        auto waiting = recordVoid(completion, &log);
        QVERIFY(log.isEmpty());
        completion.complete();
        QCOMPARE(log, QStringList{QStringLiteral("done")});
        QVERIFY(completion.isDone());
    }
};

QTEST_GUILESS_MAIN(TestCompletion)
#include "test_completion.moc"
