#include "platform/state/container.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <coroutine>

using namespace velmo;
using namespace velmo::state;

namespace {

// A hand-opened gate: coroutines awaiting it resume when the test calls open().
struct Gate {
    std::vector<std::coroutine_handle<>> waiting;
    bool isOpen = false;

    auto wait()
    {
        struct Awaiter {
            Gate *gate;
            bool await_ready() const noexcept { return gate->isOpen; }
            void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
    void open()
    {
        isOpen = true;
        auto handles = std::exchange(waiting, {});
        for (auto h : handles)
            h.resume();
    }
    void close() { isOpen = false; }
};

class Failing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int g_counterBuilds = 0;
int g_doubledBuilds = 0;
int g_parityBuilds = 0;

class CounterNotifier : public Notifier<int> {
public:
    int build(Ref &) override
    {
        ++g_counterBuilds;
        return 0;
    }
    void increment() { setState(state() + 1); }
    void set(int v) { setState(v); }
};

const auto counterProvider = notifierProvider<CounterNotifier>(QStringLiteral("counterProvider"));

const auto doubledProvider = provider<int>(QStringLiteral("doubledProvider"), [](Ref &ref) {
    ++g_doubledBuilds;
    return ref.watch(counterProvider) * 2;
});

const auto parityProvider = provider<bool>(QStringLiteral("parityProvider"), [](Ref &ref) {
    ++g_parityBuilds;
    return ref.watchSelect(counterProvider, [](const int &v) { return v % 2 == 0; });
});

// Families of every kind, typed as a header declares them.
const ProviderFamily<QString, QString> nameFamily = providerFamily<QString, QString>(
    QStringLiteral("nameFamily"), [](Ref &, QString id) -> QString { return QStringLiteral("item ") + id; });

const FutureFamily<int, int> squareFamily =
    futureFamily<int, int>(QStringLiteral("squareFamily"), [](Ref, int n) -> QCoro::Task<int> { co_return n *n; });

const StreamFamily<int, int> tenfoldFamily =
    streamFamily<int, int>(QStringLiteral("tenfoldFamily"), [](Ref, StreamSink<int> sink, int n) { sink.add(n * 10); });

class StartNotifier : public Notifier<int> {
public:
    explicit StartNotifier(int start) : m_start(start) {}
    int build(Ref &) override { return m_start; }
    void increment() { setState(state() + 1); }

private:
    int m_start;
};
const NotifierFamily<int, StartNotifier> startFamily = notifierFamily<int, StartNotifier>(
    QStringLiteral("startFamily"), [](int start) { return std::make_shared<StartNotifier>(start); });

class TagsNotifier : public AsyncNotifier<QStringList> {
public:
    explicit TagsNotifier(QString prefix) : m_prefix(std::move(prefix)) {}
    QCoro::Task<QStringList> build(Ref) override { co_return QStringList{m_prefix + QStringLiteral("1")}; }

private:
    QString m_prefix;
};
const AsyncNotifierFamily<QString, TagsNotifier> tagsFamily = asyncNotifierFamily<QString, TagsNotifier>(
    QStringLiteral("tagsFamily"), [](QString prefix) { return std::make_shared<TagsNotifier>(prefix); });

Gate g_gate;
int g_futureBuilds = 0;
int g_nextFutureValue = 1;

const auto slowProvider = futureProvider<int>(QStringLiteral("slowProvider"), [](Ref ref) -> QCoro::Task<int> {
    ++g_futureBuilds;
    const int value = g_nextFutureValue;
    co_await g_gate.wait();
    (void)ref;
    co_return value;
});

// Reloads when the counter changes.
const auto slowPlusCounterProvider =
    futureProvider<int>(QStringLiteral("slowPlusCounterProvider"), [](Ref ref) -> QCoro::Task<int> {
        const int counter = ref.watch(counterProvider);
        co_await g_gate.wait();
        co_return counter + 100;
    });

// The counter's parity, recomputed whenever the counter changes.
const auto parityFutureProvider =
    futureProvider<int>(QStringLiteral("parityFutureProvider"), [](Ref ref) -> QCoro::Task<int> {
        const int counter = ref.watch(counterProvider);
        co_return counter % 2;
    });

// Awaits another cell's value.
const auto dependentFutureProvider =
    futureProvider<int>(QStringLiteral("dependentFutureProvider"), [](Ref ref) -> QCoro::Task<int> {
        const int slow = co_await ref.watchFuture(slowProvider);
        co_return slow * 10;
    });

int g_awaitingBuilds = 0;
// Awaits the counter-dependent future: recomputed only when that settles to another value.
const auto awaitingProvider = futureProvider<int>(QStringLiteral("awaitingProvider"), [](Ref ref) -> QCoro::Task<int> {
    ++g_awaitingBuilds;
    const int parity = co_await ref.watchFuture(parityFutureProvider);
    co_return parity;
});

int g_disposed = 0;
const auto disposableProvider = provider<int>(QStringLiteral("disposableProvider"), [](Ref &ref) {
                                    ref.onDispose([] { ++g_disposed; });
                                    return 7;
                                }).autoDispose();

int g_failures = 0;
bool g_failWithStateError = false;
const auto flakyProvider = futureProvider<int>(QStringLiteral("flakyProvider"), [](Ref) -> QCoro::Task<int> {
    ++g_failures;
    if (g_failWithStateError)
        throw StateError(QStringLiteral("misuse"));
    throw Failing("server down");
    co_return 0;
});

const auto failingDependencyUser =
    futureProvider<int>(QStringLiteral("failingDependencyUser"), [](Ref ref) -> QCoro::Task<int> {
        co_return co_await ref.watchFuture(flakyProvider.noRetry());
    });

class ListNotifier : public AsyncNotifier<QStringList> {
public:
    QCoro::Task<QStringList> build(Ref) override
    {
        co_await g_gate.wait();
        co_return QStringList{QStringLiteral("a")};
    }
    void add(const QString &s)
    {
        auto list = state().valueOrNone().value_or(QStringList{});
        list << s;
        setState(AsyncValue<QStringList>::data(list));
    }
};
const auto listProvider = asyncNotifierProvider<ListNotifier>(QStringLiteral("listProvider"));

// Nobody listens to it: only the coroutines that await it keep it.
const auto awaitedProvider = futureProvider<int>(QStringLiteral("awaitedProvider"), [](Ref) -> QCoro::Task<int> {
                                 co_await g_gate.wait();
                                 co_return 5;
                             }).autoDispose();

std::optional<StreamSink<int>> g_sink;
const auto tickerProvider = streamProvider<int>(QStringLiteral("tickerProvider"), [](Ref, StreamSink<int> sink) {
    g_sink = sink;
    sink.add(1);
});

// Awaits a task and stores its result (coroutine lambdas must not capture).
template <class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await std::move(task);
}

template <class T>
QCoro::Task<> storeFailure(QCoro::Task<T> task, QString *out)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        *out = QString::fromUtf8(e.what());
    }
}

// The value type comes from the cell, for every kind of cell and for family members: a
// listener that accepts anything still compiles, so nothing had to be spelled out.
struct AnyListener {
    template <class V>
    void operator()(const V &) const
    {}
};

template <class C>
concept ObservableWithoutTypeArguments = requires(Container &container, const Ref &ref, const C &cell)
{
    container.read(cell);
    container.listen(cell, AnyListener{});
    container.listen(cell, AnyListener{}, true);
    ref.watch(cell);
    ref.read(cell);
    ref.listen(cell, AnyListener{});
    ref.listen(cell, AnyListener{}, true);
};

template <class C>
concept AwaitableWithoutTypeArguments = requires(Container &container, const Ref &ref, const C &cell)
{
    container.future(cell);
    ref.watchFuture(cell);
    ref.readFuture(cell);
};

template <class C>
concept NotifierReadableWithoutTypeArguments = requires(Container &container, const Ref &ref, const C &cell)
{
    container.read(cell.notifier());
    ref.read(cell.notifier());
};

class WatchingViewModel : public ViewModel {
public:
    template <class C>
    static constexpr bool watchesWithoutTypeArguments = requires(WatchingViewModel &model, const C &cell)
    {
        model.watch(cell, AnyListener{});
    };
};

template <class C>
constexpr bool observable = ObservableWithoutTypeArguments<C> &&WatchingViewModel::watchesWithoutTypeArguments<C>;
template <class C>
constexpr bool awaitable = observable<C> &&AwaitableWithoutTypeArguments<C>;

static_assert(observable<decltype(doubledProvider)>);
static_assert(awaitable<decltype(slowProvider)>);
static_assert(awaitable<decltype(tickerProvider)>);
static_assert(observable<decltype(counterProvider)> && NotifierReadableWithoutTypeArguments<decltype(counterProvider)>);
static_assert(awaitable<decltype(listProvider)> && NotifierReadableWithoutTypeArguments<decltype(listProvider)>);
static_assert(observable<decltype(nameFamily(QString()))>);
static_assert(awaitable<decltype(squareFamily(0))>);
static_assert(awaitable<decltype(tenfoldFamily(0))>);
static_assert(observable<decltype(startFamily(0))> && NotifierReadableWithoutTypeArguments<decltype(startFamily(0))>);
static_assert(awaitable<decltype(tagsFamily(
                  QString()))> && NotifierReadableWithoutTypeArguments<decltype(tagsFamily(QString()))>);

} // namespace

class TestContainer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        g_counterBuilds = g_doubledBuilds = g_parityBuilds = 0;
        g_futureBuilds = 0;
        g_nextFutureValue = 1;
        g_gate = Gate{};
        g_disposed = 0;
        g_failures = 0;
        g_failWithStateError = false;
    }

    void plainCellsRecomputeOnlyWhenWhatTheyWatchChanges()
    {
        Container c;
        QList<int> seen;
        auto sub = c.listen(
            doubledProvider, [&](const int &v) { seen << v; }, true);
        QCOMPARE(seen, QList<int>{0});
        c.read(counterProvider.notifier())->increment();
        c.read(counterProvider.notifier())->increment();
        QCOMPARE(seen, (QList<int>{0, 2, 4}));
        QCOMPARE(g_doubledBuilds, 3);
        // Same value again: nothing recomputes downstream.
        c.read(counterProvider.notifier())->set(2);
        QCOMPARE(g_doubledBuilds, 3);
        QCOMPARE(g_counterBuilds, 1);
    }

    void selectRebuildsOnlyWhenTheSelectedPartChanges()
    {
        Container c;
        auto sub = c.listen(parityProvider, [](const bool &) {});
        QCOMPARE(g_parityBuilds, 1);
        c.read(counterProvider.notifier())->set(2); // still even
        QCOMPARE(g_parityBuilds, 1);
        c.read(counterProvider.notifier())->set(3);
        QCOMPARE(g_parityBuilds, 2);
        QCOMPARE(c.read(parityProvider), false);
    }

    void familiesKeepOneCellPerArgument()
    {
        Container c;
        QCOMPARE(c.read(nameFamily(QStringLiteral("a/b"))), QStringLiteral("item a/b"));
        QCOMPARE(c.read(nameFamily(QStringLiteral("c"))), QStringLiteral("item c"));
        QVERIFY(c.exists(nameFamily(QStringLiteral("a/b"))));
        QVERIFY(!c.exists(nameFamily(QStringLiteral("zzz"))));

        // The other kinds: each member computes from its own argument and keeps its own state.
        std::optional<int> squared;
        auto awaiting = storeResult(c.future(squareFamily(7)), &squared);
        QCOMPARE(squared, 49);
        QCOMPARE(*c.read(tenfoldFamily(4)).value(), 40);
        c.read(startFamily(5).notifier())->increment();
        QCOMPARE(c.read(startFamily(5)), 6);
        QCOMPARE(c.read(startFamily(1)), 1);
        QCOMPARE(*c.read(tagsFamily(QStringLiteral("x"))).value(), QStringList{QStringLiteral("x1")});
        QCOMPARE(*c.read(tagsFamily(QStringLiteral("y"))).value(), QStringList{QStringLiteral("y1")});
    }

    void futureLoadsOnceForConcurrentReaders()
    {
        Container c;
        std::optional<int> first, second;
        auto a = storeResult(c.future(slowProvider), &first);
        auto b = storeResult(c.future(slowProvider), &second);
        QVERIFY(c.read(slowProvider).isFirstLoad());
        QCOMPARE(g_futureBuilds, 1);
        g_gate.open();
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
        QVERIFY(c.read(slowProvider).isData());
    }

    void refreshAndReloadAreToldApart()
    {
        Container c;
        QList<AsyncValue<int>> states;
        auto sub = c.listen(slowPlusCounterProvider, [&](const AsyncValue<int> &v) { states << v; });
        g_gate.open();
        QCOMPARE(*c.read(slowPlusCounterProvider).value(), 100);
        g_gate.close();

        // Invalidated: value form kept with a loading mark.
        c.invalidate(slowPlusCounterProvider);
        auto refreshing = c.read(slowPlusCounterProvider);
        QVERIFY(refreshing.isRefreshing());
        QVERIFY(!refreshing.isReloading());
        QCOMPARE(refreshing.form(), AsyncValue<int>::Form::Data);
        QCOMPARE(*refreshing.value(), 100);
        g_gate.open();
        g_gate.close();

        // A watched cell changed: loading form carrying the old value.
        c.read(counterProvider.notifier())->set(5);
        auto reloading = c.read(slowPlusCounterProvider);
        QVERIFY(reloading.isReloading());
        QCOMPARE(reloading.form(), AsyncValue<int>::Form::Loading);
        QCOMPARE(*reloading.value(), 100);
        g_gate.open();
        QCOMPARE(*c.read(slowPlusCounterProvider).value(), 105);
    }

    void staleResultsAreDropped()
    {
        Container c;
        auto sub = c.listen(slowProvider, [](const AsyncValue<int> &) {});
        QCOMPARE(g_futureBuilds, 1);
        g_nextFutureValue = 2;
        c.invalidate(slowProvider); // the first computation is still waiting at the gate
        QCOMPARE(g_futureBuilds, 2);
        g_gate.open(); // both finish: only the second one counts
        QCOMPARE(*c.read(slowProvider).value(), 2);
    }

    void watchFutureFollowsTheDependency()
    {
        Container c;
        auto sub = c.listen(dependentFutureProvider, [](const AsyncValue<int> &) {});
        g_gate.open();
        QCOMPARE(*c.read(dependentFutureProvider).value(), 10);
        g_nextFutureValue = 3;
        c.invalidate(slowProvider);
        QCOMPARE(*c.read(dependentFutureProvider).value(), 30);
    }

    void awaitingCellsFollowSettledValuesOnly()
    {
        g_awaitingBuilds = 0;
        Container c;
        auto sub = c.listen(awaitingProvider, [](const AsyncValue<int> &) {});
        QCOMPARE(*c.read(awaitingProvider).value(), 0);
        QCOMPARE(g_awaitingBuilds, 1);
        c.read(counterProvider.notifier())->set(2); // parity recomputed, still 0
        QCOMPARE(g_awaitingBuilds, 1);
        QVERIFY(c.read(awaitingProvider).isData());
        c.read(counterProvider.notifier())->set(3);
        QCOMPARE(g_awaitingBuilds, 2);
        QCOMPARE(*c.read(awaitingProvider).value(), 1);
    }

    void autoDisposeAfterTheLastListenerAndKeepAlive()
    {
        Container c;
        {
            auto sub = c.listen(disposableProvider, [](const int &) {});
            c.flush();
            QVERIFY(c.exists(disposableProvider));
        }
        QVERIFY(c.exists(disposableProvider)); // disposal waits for the event loop
        c.flush();
        QVERIFY(!c.exists(disposableProvider));
        QCOMPARE(g_disposed, 1);

        // Read without listening: gone on the next turn of the event loop.
        QCOMPARE(c.read(disposableProvider), 7);
        QTRY_VERIFY(!c.exists(disposableProvider));
        QCOMPARE(g_disposed, 2);
    }

    // A coroutine awaiting an auto-dispose cell keeps it until it has its value; one that still
    // waits when the cell goes hears why.
    void awaitedCellsStayUntilTheirWaitersResume()
    {
        {
            Container c;
            std::optional<int> value;
            auto waiting = storeResult(c.future(awaitedProvider), &value);
            c.flush();
            QVERIFY(c.exists(awaitedProvider));
            g_gate.open();
            QCOMPARE(value, 5);
            c.flush();
            QVERIFY(!c.exists(awaitedProvider));
        }
        g_gate.close();
        QString failure;
        {
            Container c;
            auto waiting = storeFailure(c.future(awaitedProvider), &failure);
        }
        QCOMPARE(failure, QStringLiteral("Cell awaitedProvider was disposed"));
    }

    void invalidateRunsDisposersAndRebuilds()
    {
        Container c;
        auto sub = c.listen(disposableProvider, [](const int &) {});
        c.invalidate(disposableProvider);
        QCOMPARE(g_disposed, 1);
        QVERIFY(c.exists(disposableProvider));
    }

    void asyncNotifierStateAndFuture()
    {
        Container c;
        std::optional<QStringList> awaited;
        auto t = storeResult(c.read(listProvider.notifier())->future(), &awaited);
        QVERIFY(c.read(listProvider).isFirstLoad());
        g_gate.open();
        QCOMPARE(awaited, QStringList{QStringLiteral("a")});
        c.read(listProvider.notifier())->add(QStringLiteral("b"));
        QCOMPARE(*c.read(listProvider).value(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void streamCellsDeliverPushes()
    {
        Container c;
        QList<int> seen;
        auto sub = c.listen(
            tickerProvider,
            [&](const AsyncValue<int> &v) {
                if (v.hasValue())
                    seen << *v.value();
            },
            true);
        QCOMPARE(seen, QList<int>{1});
        g_sink->add(2);
        g_sink->addError(std::make_exception_ptr(Failing("broken")));
        QCOMPARE(seen, (QList<int>{1, 2}));
        QVERIFY(c.read(tickerProvider).isError());
        // After a rebuild the old sink is stale.
        auto old = *g_sink;
        c.invalidate(tickerProvider);
        old.add(99);
        QCOMPARE(seen.last(), 1);
    }

    void retriesWithBackOffButNotProgrammingOrDependencyErrors_data()
    {
        QTest::addColumn<bool>("stateError");
        QTest::addColumn<int>("expectedAttempts");
        QTest::newRow("transport failure retried") << false << 3;
        QTest::newRow("programming error not retried") << true << 1;
    }
    void retriesWithBackOffButNotProgrammingOrDependencyErrors()
    {
        QFETCH(bool, stateError);
        QFETCH(int, expectedAttempts);
        g_failWithStateError = stateError;
        auto clock = std::make_shared<FakeClock>();
        Container c({}, clock);
        auto sub = c.listen(flakyProvider, [](const AsyncValue<int> &) {});
        QCOMPARE(g_failures, 1);
        QVERIFY(c.read(flakyProvider).isError());
        clock->advance(std::chrono::milliseconds(199));
        QCOMPARE(g_failures, 1);
        clock->advance(std::chrono::milliseconds(1));   // 200 ms after the first failure
        clock->advance(std::chrono::milliseconds(400)); // 400 ms after the second
        QCOMPARE(g_failures, expectedAttempts);
    }

    void dependencyFailureIsNotRetried()
    {
        auto clock = std::make_shared<FakeClock>();
        Container c({}, clock);
        auto sub = c.listen(failingDependencyUser, [](const AsyncValue<int> &) {});
        QVERIFY(c.read(failingDependencyUser).isError());
        QCOMPARE(g_failures, 1);
        clock->advance(std::chrono::seconds(30));
        QCOMPARE(g_failures, 1);
        QVERIFY(c.read(failingDependencyUser).error()->as<Failing>());
    }

    void overridesReplaceCells()
    {
        Container c({doubledProvider.overrideWithValue(42), nameFamily.overrideWith([](Ref &, QString id) -> QString {
                         return QStringLiteral("fake ") + id;
                     })});
        QCOMPARE(c.read(doubledProvider), 42);
        QCOMPARE(c.read(nameFamily(QStringLiteral("x"))), QStringLiteral("fake x"));
    }

    void disposingTheContainerRunsDisposers()
    {
        {
            Container c;
            auto sub = c.listen(disposableProvider, [](const int &) {});
        }
        QCOMPARE(g_disposed, 1);
    }
};

QTEST_GUILESS_MAIN(TestContainer)
#include "test_container.moc"
