#pragma once

// The provider container: every service and every piece of shared state of the app is a named
// cell of one Container, created on first use.
//
// Kinds of cells (each also as a family keyed by one argument, see the *Family factories):
//   provider<T>(name, T(Ref &))                         a plain value, recomputed when what it watches changes
//   futureProvider<T>(name, Task<T>(Ref))               an AsyncValue<T> fed by a coroutine
//   streamProvider<T>(name, void(Ref, StreamSink<T>))   an AsyncValue<T> fed by pushes (signals, sockets)
//   notifierProvider<N>(name, shared_ptr<N>())          N : Notifier<S>; the cell's value is S
//   asyncNotifierProvider<N>(name, shared_ptr<N>())     N : AsyncNotifier<S>; the cell's value is AsyncValue<S>
//
// Modifiers, applied where the cell is defined: .autoDispose() (disposed once nothing listens to
// or watches it), .retry(policy) / .noRetry() (asynchronous cells retry failed computations with
// RetryPolicy's default back-off unless told otherwise).
//
// Inside a builder, Ref gives watch (read and recompute me when it changes), read (no
// dependency), watchFuture / readFuture (await an asynchronous cell's value), listen, invalidate,
// onDispose and keepAlive. A computation that finishes after its cell was recomputed or disposed
// is dropped: the cell's generation moved on. Coroutine builders take Ref by value and check
// ref.mounted() after every co_await before touching anything outside their own frame.
//
// Where cells live: the header declares the cell (extern const, with its full type) and the .cpp
// next to its builder defines it, so a cell exists once and its builder stays out of headers:
//
//   // item_detail_provider.h
//   extern const state::Family<QString, state::FutureProvider<MediaItem>, state::FutureDef<MediaItem>> itemDetailProvider;
//   // item_detail_provider.cpp
//   const state::Family<...> itemDetailProvider = state::futureFamily<QString, MediaItem>(
//       QStringLiteral("itemDetailProvider"), &loadItemDetail).autoDispose();
//
//   state::Container container;
//   auto subscription = container.listen(itemDetailProvider(id), [](const AsyncValue<MediaItem> &v) { ... });
//   container.invalidate(itemDetailProvider(id));   // refresh: value kept with a loading mark
//
// Tests replace cells with overrides:
//   state::Container container({repoProvider.overrideWithValue(fakeRepo)}, fakeClock);
//
// Everything runs on the thread that owns the container (the UI thread). Rebuilds caused by a
// change run synchronously, in order, before the call that caused them returns; disposal of
// unused auto-dispose cells is deferred to the event loop (or Container::flush()).

#include "platform/state/async_value.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

class QObject;

namespace velmo::state {

class Container;
class NodeBase;
class Ref;
template <class N>
class NotifierHandle;
class DefBase;

// ---------------------------------------------------------------------------------------------
// Definitions and keys

struct RetryPolicy {
    int maxRetries = 10;
    std::chrono::milliseconds baseDelay{200};
    std::chrono::milliseconds maxDelay{6400};

    // Delay before the retry that follows the n-th failure (n counted from 0).
    std::chrono::milliseconds delayAfterFailure(int n) const;
};

class ArgBase {
public:
    virtual ~ArgBase() = default;
    virtual size_t hash() const = 0;
    virtual bool equals(const ArgBase &other) const = 0;
};

template <class A>
class ArgHolder final : public ArgBase {
public:
    explicit ArgHolder(A value) : value(std::move(value)) {}
    size_t hash() const override { return static_cast<size_t>(qHash(value)); }
    bool equals(const ArgBase &other) const override
    {
        auto *o = dynamic_cast<const ArgHolder<A> *>(&other);
        return o && o->value == value;
    }
    A value;
};

struct CellKey {
    const DefBase *identity = nullptr;
    std::shared_ptr<const ArgBase> arg;

    bool operator==(const CellKey &other) const
    {
        if (identity != other.identity)
            return false;
        if (!arg || !other.arg)
            return !arg && !other.arg;
        return arg->equals(*other.arg);
    }
};

struct CellKeyHash {
    size_t operator()(const CellKey &key) const
    {
        const auto base = std::hash<const void *>{}(key.identity);
        return key.arg ? base ^ (key.arg->hash() * 0x9e3779b97f4a7c15ULL) : base;
    }
};

class DefBase {
public:
    virtual ~DefBase() = default;
    // `key` names the cell as its users know it (an override keeps the key of the cell it replaces).
    virtual std::shared_ptr<NodeBase> createNode(Container &container, CellKey key) const = 0;

    QString name;
    bool autoDispose = false;
    std::optional<RetryPolicy> retry;
};

// A handle on one cell (a plain cell or one member of a family). Cheap to copy.
class CellBase {
public:
    CellBase(std::shared_ptr<const DefBase> def, std::shared_ptr<const ArgBase> arg)
        : m_def(std::move(def)), m_arg(std::move(arg))
    {
    }
    CellKey key() const { return {m_def.get(), m_arg}; }
    const QString &name() const { return m_def->name; }
    const std::shared_ptr<const DefBase> &definition() const { return m_def; }
    const std::shared_ptr<const ArgBase> &argument() const { return m_arg; }

protected:
    std::shared_ptr<const DefBase> m_def;
    std::shared_ptr<const ArgBase> m_arg;
};

// A cell whose observed value is V.
template <class V>
class Cell : public CellBase {
public:
    using Value = V;
    using CellBase::CellBase;
};

// A cell whose observed value is AsyncValue<T>; its value can be awaited.
template <class T>
class AsyncCell : public Cell<AsyncValue<T>> {
public:
    using ValueType = T;
    using Cell<AsyncValue<T>>::Cell;
};

// The family a cell belongs to, for invalidating all its members.
class FamilyBase {
public:
    explicit FamilyBase(std::shared_ptr<const DefBase> def) : m_def(std::move(def)) {}
    const DefBase *identity() const { return m_def.get(); }
    const QString &name() const { return m_def->name; }

protected:
    std::shared_ptr<const DefBase> m_def;
};

// A replacement of a cell (or of a whole family) for tests.
struct Override {
    const DefBase *target = nullptr;
    std::shared_ptr<const DefBase> replacement;
};

// ---------------------------------------------------------------------------------------------
// Subscriptions

// Ends a listen() when destroyed (or on reset()). Move-only.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<NodeBase> node, std::function<void()> cancel);
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription();

    void reset();
    bool active() const { return static_cast<bool>(m_cancel); }

private:
    std::weak_ptr<NodeBase> m_node;
    std::function<void()> m_cancel;
};

// Keeps an auto-dispose cell alive until close() (or until the cell is recomputed).
class KeepAliveLink {
public:
    KeepAliveLink() = default;
    KeepAliveLink(std::weak_ptr<NodeBase> node, quint64 generation);
    void close();

private:
    std::weak_ptr<NodeBase> m_node;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
};

// Keeps a cell alive for as long as the scope lives (a notifier operation that spans awaits).
class KeepAliveScope {
public:
    explicit KeepAliveScope(KeepAliveLink link) : m_link(std::move(link)) {}
    ~KeepAliveScope() { m_link.close(); }
    KeepAliveScope(const KeepAliveScope &) = delete;
    KeepAliveScope &operator=(const KeepAliveScope &) = delete;

private:
    KeepAliveLink m_link;
};

// ---------------------------------------------------------------------------------------------
// Nodes: the live state of one cell inside a container.

enum class RebuildReason { None, Initial, Refresh, DependencyChanged, Retry };
// Build: a computation started (or a loading state was set); Completion: the running computation
// delivered its first result; Manual: a settled value set from outside the computation (a notifier
// method, a later stream event).
enum class ChangeKind { Build, Completion, Manual };

class NodeBase : public std::enable_shared_from_this<NodeBase> {
public:
    NodeBase(Container &container, CellKey key, const DefBase &def);
    virtual ~NodeBase();
    NodeBase(const NodeBase &) = delete;
    NodeBase &operator=(const NodeBase &) = delete;

    const QString &name() const { return m_def.name; }
    const CellKey &key() const { return m_key; }
    quint64 generation() const { return m_generation; }
    bool isDisposed() const { return m_disposed; }
    bool isDirty() const { return m_dirty; }
    Container &container() const { return m_container; }

    // Builds the cell now when it is dirty.
    void ensureBuilt();
    // Discards the current build; it is rebuilt at once when observed, else on its next read.
    void markDirty(RebuildReason reason);
    // `dependent` watched this cell in its current build.
    void addDependent(NodeBase *dependent, bool futureMode, std::function<bool(const void *, const void *)> filter);
    void onDispose(std::function<void()> callback);
    KeepAliveLink keepAlive();
    void recordDependencyError(const std::exception_ptr &error);
    bool isObserved() const;
    bool canAutoDispose() const;

    // Internal: used by the container and the typed nodes.
    void disposeNow();
    void adjustListeners(int delta);
    void adjustWaiters(int delta);
    void releaseKeepAlive(quint64 generation);

protected:
    virtual void runBuild(RebuildReason reason) = 0;
    virtual void onDisposed() {}
    Ref makeRef();
    // Tells the cells that watch this one that its value changed.
    void notifyDependents(ChangeKind kind, const void *previous, const void *next);
    bool isDependencyError(const std::exception_ptr &error) const;
    void clearDependencies();
    void runDisposers();

    Container &m_container;
    CellKey m_key;
    const DefBase &m_def;
    std::shared_ptr<const DefBase> m_defKeeper;
    quint64 m_generation = 1;
    bool m_dirty = true;
    bool m_building = false;
    bool m_rebuildRequested = false;
    bool m_disposed = false;
    RebuildReason m_pendingReason = RebuildReason::Initial;
    RebuildReason m_requestedReason = RebuildReason::None;
    quint64 m_sequence = 0;
    // Set by asynchronous cells before they publish a settled value: whether it differs from
    // the previous settled one.
    bool m_settledChanged = true;
    quint64 m_settleCount = 0;
    // True while an asynchronous cell has no settled value (first load, reload, refresh).
    virtual bool isSettling() const { return false; }

    struct DependentEdge {
        NodeBase *node;
        quint64 generation;
        bool futureMode;
        std::function<bool(const void *, const void *)> filter;
        // For futureMode: how many settled values this cell had published when it was watched,
        // and whether the watcher was then waiting for the next one.
        quint64 settleCount = 0;
        bool awaitingNext = false;
    };
    std::vector<NodeBase *> m_dependencies;
    std::vector<DependentEdge> m_dependents;
    int m_listeners = 0;
    int m_waiters = 0;
    int m_keepAliveLinks = 0;
    std::vector<std::function<void()>> m_disposers;
    std::vector<std::exception_ptr> m_dependencyErrors;

    friend class Container;
    friend class Ref;
};

namespace detail {

template <class V>
bool sameValue(const V &a, const V &b)
{
    if constexpr (std::equality_comparable<V>)
        return a == b;
    else
        return false;
}

} // namespace detail

// A node holding a value of type V with its listeners.
template <class V>
class ValueNode : public NodeBase {
public:
    using NodeBase::NodeBase;
    using Listener = std::function<void(const V &)>;

    // The current value, building the cell first when needed; rethrows a failed plain build.
    const V &value()
    {
        ensureBuilt();
        if (m_buildError)
            std::rethrow_exception(m_buildError);
        if (!m_value)
            throw StateError(QStringLiteral("Cell ") + name() + QStringLiteral(" has no value"));
        return *m_value;
    }
    const V *currentValue() const { return m_value ? &*m_value : nullptr; }

    quint64 addListener(Listener listener)
    {
        const auto id = m_nextListenerId++;
        m_listenerFns.emplace(id, std::move(listener));
        adjustListeners(+1);
        return id;
    }
    void removeListener(quint64 id)
    {
        if (m_listenerFns.erase(id))
            adjustListeners(-1);
    }

    // Replaces the value and tells listeners and dependents when it differs.
    void publish(V next, ChangeKind kind)
    {
        auto self = shared_from_this(); // a listener may drop the last reference
        std::optional<V> previous = std::move(m_value);
        m_value.emplace(std::move(next));
        m_buildError = nullptr;
        if (previous && detail::sameValue(*previous, *m_value))
            return;
        const V snapshot = *m_value;
        notifyDependents(kind, previous ? &*previous : nullptr, &snapshot);
        std::vector<quint64> ids;
        ids.reserve(m_listenerFns.size());
        for (const auto &[id, fn] : m_listenerFns)
            ids.push_back(id);
        for (auto id : ids) {
            if (m_disposed)
                break;
            auto it = m_listenerFns.find(id);
            if (it == m_listenerFns.end())
                continue;
            auto fn = it->second;
            fn(snapshot);
        }
    }

protected:
    void publishBuildError(std::exception_ptr error)
    {
        m_value.reset();
        m_buildError = std::move(error);
        notifyDependents(ChangeKind::Build, nullptr, nullptr);
    }

    std::optional<V> m_value;
    std::exception_ptr m_buildError;
    std::map<quint64, Listener> m_listenerFns;
    quint64 m_nextListenerId = 1;
};

// ---------------------------------------------------------------------------------------------
// Ref: what a builder (or a notifier) uses to reach other cells.

class Ref {
public:
    Ref() = default;

    // Reads a cell and rebuilds the current cell when it changes.
    template <class V>
    V watch(const Cell<V> &cell) const;
    // Watches only what `select` picks out of the cell: changes elsewhere do not rebuild.
    template <class V, class Select>
    auto watchSelect(const Cell<V> &cell, Select select) const -> std::invoke_result_t<Select, const V &>;
    template <class V>
    V read(const Cell<V> &cell) const;
    template <class N>
    std::shared_ptr<N> read(const NotifierHandle<N> &handle) const;
    // Awaits an asynchronous cell's value (throwing its error) and rebuilds the current cell
    // when that cell starts a new computation or is given a new value.
    template <class T>
    QCoro::Task<T> watchFuture(const AsyncCell<T> &cell) const;
    template <class T>
    QCoro::Task<T> readFuture(const AsyncCell<T> &cell) const;
    // Listens until the current cell is rebuilt or disposed.
    template <class V>
    void listen(const Cell<V> &cell, std::type_identity_t<std::function<void(const V &)>> listener,
                bool fireImmediately = false) const;

    void invalidate(const CellBase &cell) const;
    void invalidateFamily(const FamilyBase &family) const;
    void invalidateSelf() const;
    // Runs when the current build is discarded (rebuild or dispose).
    void onDispose(std::function<void()> callback) const;
    KeepAliveLink keepAlive() const;

    // True while the cell exists and this is still its current build.
    bool mounted() const;
    Container &container() const;
    std::shared_ptr<Clock> clock() const;

private:
    friend class NodeBase;
    Ref(Container *container, std::weak_ptr<NodeBase> node, quint64 generation)
        : m_container(container), m_node(std::move(node)), m_generation(generation)
    {
    }
    std::shared_ptr<NodeBase> requireNode() const;
    std::shared_ptr<NodeBase> watchNode(const CellBase &cell, bool futureMode,
                                        std::function<bool(const void *, const void *)> filter) const;

    Container *m_container = nullptr;
    std::weak_ptr<NodeBase> m_node;
    quint64 m_generation = 0;
};

// ---------------------------------------------------------------------------------------------
// Container

class Container {
public:
    explicit Container(std::vector<Override> overrides = {}, std::shared_ptr<Clock> clock = Clock::system());
    ~Container();
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    template <class V>
    V read(const Cell<V> &cell)
    {
        return typedNode<V>(cell)->value();
    }
    // The notifier object of a notifier cell: container.read(settingsProvider.notifier()).
    template <class N>
    std::shared_ptr<N> read(const NotifierHandle<N> &handle);
    template <class T>
    QCoro::Task<T> future(const AsyncCell<T> &cell);
    // Calls `listener` with each new value (and at once when fireImmediately).
    template <class V>
    Subscription listen(const Cell<V> &cell, std::type_identity_t<std::function<void(const V &)>> listener,
                        bool fireImmediately = false)
    {
        auto node = typedNode<V>(cell);
        node->ensureBuilt();
        auto first = fireImmediately ? listener : std::function<void(const V &)>();
        const auto id = node->addListener(std::move(listener));
        std::weak_ptr<ValueNode<V>> weak = node;
        Subscription subscription(node, [weak, id] {
            if (auto n = weak.lock())
                n->removeListener(id);
        });
        if (first) {
            if (const V *current = node->currentValue())
                first(*current);
        }
        return subscription;
    }

    void invalidate(const CellBase &cell);
    void invalidateFamily(const FamilyBase &family);
    bool exists(const CellBase &cell) const;
    // Runs pending rebuilds and disposes unused auto-dispose cells now.
    void flush();
    const std::shared_ptr<Clock> &clock() const { return m_clock; }

    // Internal.
    std::shared_ptr<NodeBase> nodeFor(const CellBase &cell);
    template <class V>
    std::shared_ptr<ValueNode<V>> typedNode(const Cell<V> &cell)
    {
        return std::static_pointer_cast<ValueNode<V>>(nodeFor(cell));
    }
    void enqueueRebuild(NodeBase *node);
    void runPendingRebuilds();
    void scheduleDisposeCheck(NodeBase *node);
    void forget(NodeBase *node);
    bool isShuttingDown() const { return m_shuttingDown; }
    void enterBuild() { ++m_buildDepth; }
    // Returns true when the outermost build just ended.
    bool leaveBuild() { return --m_buildDepth == 0; }

private:
    void sweep();

    std::unordered_map<CellKey, std::shared_ptr<NodeBase>, CellKeyHash> m_nodes;
    std::unordered_map<const DefBase *, std::shared_ptr<const DefBase>> m_overrides;
    std::deque<std::weak_ptr<NodeBase>> m_rebuildQueue;
    std::vector<std::weak_ptr<NodeBase>> m_disposeCandidates;
    bool m_flushing = false;
    int m_buildDepth = 0;
    quint64 m_sequence = 0;
    bool m_sweepPosted = false;
    bool m_shuttingDown = false;
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<Clock> m_clock;
};

// ---------------------------------------------------------------------------------------------
// Asynchronous nodes

namespace detail {

// Where coroutines wait for the next settled value of an asynchronous cell.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void resolve()
    {
        done = true;
        auto pending = std::move(waiters);
        waiters.clear();
        for (auto handle : pending)
            handle.resume();
    }
};

template <class T>
struct OutcomeAwaiter {
    std::shared_ptr<Outcome<T>> outcome;
    std::function<void(int)> countWaiter;
    bool await_ready() const noexcept { return outcome->done; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        outcome->waiters.push_back(handle);
        if (countWaiter)
            countWaiter(+1);
    }
    void await_resume() const noexcept {}
};

} // namespace detail

template <class T>
class AsyncNode : public ValueNode<AsyncValue<T>> {
public:
    using ValueNode<AsyncValue<T>>::ValueNode;

    // The next settled value: at once when the cell holds one, else when it arrives.
    QCoro::Task<T> awaitValue()
    {
        this->ensureBuilt();
        if (this->m_value && !this->m_value->isLoading()) {
            const auto &v = *this->m_value;
            return readySettled(v);
        }
        if (!m_outcome)
            m_outcome = std::make_shared<detail::Outcome<T>>();
        std::weak_ptr<NodeBase> weak = this->weak_from_this();
        return waitOutcome(m_outcome, [weak](int delta) {
            if (auto n = weak.lock())
                n->adjustWaiters(delta);
        });
    }

    // A computation of `generation` delivered a value.
    void complete(quint64 generation, T value)
    {
        if (generation != this->m_generation || this->m_disposed)
            return;
        auto self = this->shared_from_this();
        m_retryCount = 0;
        m_retryTimer.reset();
        const auto kind = m_awaitingFirstResult ? ChangeKind::Completion : ChangeKind::Manual;
        m_awaitingFirstResult = false;
        auto next = AsyncValue<T>::data(std::move(value));
        noteSettled(next);
        this->publish(std::move(next), kind);
        this->m_container.runPendingRebuilds();
        resolveWaiters();
    }

    // A computation of `generation` failed.
    void fail(quint64 generation, std::exception_ptr error)
    {
        if (generation != this->m_generation || this->m_disposed)
            return;
        auto self = this->shared_from_this();
        const auto kind = m_awaitingFirstResult ? ChangeKind::Completion : ChangeKind::Manual;
        m_awaitingFirstResult = false;
        auto next = AsyncValue<T>::error(error);
        noteSettled(next);
        this->publish(std::move(next), kind);
        this->m_container.runPendingRebuilds();
        resolveWaiters();
        scheduleRetry(error);
    }

    // A value set from outside the computation (notifier methods).
    void setManually(AsyncValue<T> value)
    {
        if (this->m_disposed)
            return;
        auto self = this->shared_from_this();
        const bool settled = !value.isLoading();
        if (settled) {
            m_awaitingFirstResult = false;
            noteSettled(value);
        }
        this->publish(std::move(value), settled ? ChangeKind::Manual : ChangeKind::Build);
        this->m_container.runPendingRebuilds();
        if (settled)
            resolveWaiters();
    }

protected:
    // Publishes the loading state of a new computation, as the reason asks.
    void beginLoading(RebuildReason reason)
    {
        if (reason != RebuildReason::Retry)
            m_retryCount = 0;
        m_retryTimer.reset();
        AsyncValue<T> next = AsyncValue<T>::loading();
        if (this->m_value) {
            if (reason == RebuildReason::Refresh || reason == RebuildReason::Retry)
                next = this->m_value->asRefreshing();
            else if (reason == RebuildReason::DependencyChanged)
                next = this->m_value->asReloading();
        }
        m_awaitingFirstResult = true;
        this->publish(std::move(next), ChangeKind::Build);
    }

    void onDisposed() override
    {
        m_retryTimer.reset();
        if (m_outcome) {
            auto outcome = std::move(m_outcome);
            outcome->error = std::make_exception_ptr(StateError(QStringLiteral("Cell ") + this->name()
                                                                + QStringLiteral(" was disposed")));
            outcome->resolve();
        }
    }

    // Drives a computation to its end and reports to the node if it still exists; `keep` holds
    // what the computation needs alive (a notifier running its build).
    static QCoro::Task<> drive(QCoro::Task<T> task, std::weak_ptr<NodeBase> node, quint64 generation,
                               std::shared_ptr<const void> keep)
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        auto locked = node.lock();
        if (!locked)
            co_return;
        auto *self = static_cast<AsyncNode<T> *>(locked.get());
        if (error)
            self->fail(generation, error);
        else
            self->complete(generation, std::move(*value));
        (void)keep;
    }

    void startDetached(QCoro::Task<> task) { m_running = std::move(task); }

    bool m_awaitingFirstResult = false;

private:
    static QCoro::Task<T> readySettled(AsyncValue<T> settled)
    {
        if (settled.form() == AsyncValue<T>::Form::Error)
            settled.error()->rethrow();
        co_return *settled.value();
    }

    static QCoro::Task<T> waitOutcome(std::shared_ptr<detail::Outcome<T>> outcome, std::function<void(int)> count)
    {
        const bool suspended = !outcome->done;
        // A named awaiter: g++ 12 mishandles brace-initialised temporaries in co_await.
        detail::OutcomeAwaiter<T> awaiter{outcome, count};
        co_await awaiter;
        if (suspended && count)
            count(-1);
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return, and the outcome
        // is shared by every waiter.
        co_return T(*outcome->value);
    }

    void resolveWaiters()
    {
        if (!m_outcome || !this->m_value)
            return;
        auto outcome = std::move(m_outcome);
        const auto &state = *this->m_value;
        if (state.form() == AsyncValue<T>::Form::Error)
            outcome->error = state.error()->exception();
        else if (state.hasValue())
            outcome->value = *state.value();
        else
            return;
        outcome->resolve();
    }

    void scheduleRetry(const std::exception_ptr &error);

    // Cells that await this one only care when the settled value really changes.
    void noteSettled(const AsyncValue<T> &next)
    {
        this->m_settledChanged = !m_lastSettled || !detail::sameValue(m_lastSettled->asRefreshing(), next.asRefreshing());
        m_lastSettled = next;
        ++this->m_settleCount;
    }

    bool isSettling() const override { return !this->m_value || this->m_value->isLoading(); }

    std::optional<AsyncValue<T>> m_lastSettled;
    std::shared_ptr<detail::Outcome<T>> m_outcome;
    std::unique_ptr<TimerHandle> m_retryTimer;
    int m_retryCount = 0;
    QCoro::Task<> m_running;
};

bool isProgrammingError(const std::exception_ptr &error);

template <class T>
void AsyncNode<T>::scheduleRetry(const std::exception_ptr &error)
{
    const auto &policy = this->m_def.retry;
    if (!policy || m_retryCount >= policy->maxRetries || isProgrammingError(error) || this->isDependencyError(error))
        return;
    const auto delay = policy->delayAfterFailure(m_retryCount);
    std::weak_ptr<NodeBase> weak = this->weak_from_this();
    const auto generation = this->m_generation;
    m_retryTimer = this->m_container.clock()->startTimer(delay, [weak, generation] {
        auto node = weak.lock();
        if (!node || node->generation() != generation || node->isDisposed())
            return;
        auto *self = static_cast<AsyncNode<T> *>(node.get());
        self->m_retryCount++;
        node->markDirty(RebuildReason::Retry);
        node->container().runPendingRebuilds();
    });
}

// ---------------------------------------------------------------------------------------------
// Notifiers

class NotifierBase {
public:
    virtual ~NotifierBase() = default;
    // The Ref of the cell's latest build.
    const Ref &ref() const { return m_ref; }
    bool mounted() const;
    // Keeps the cell from being auto-disposed while an operation of the notifier runs:
    //   const auto busy = keepBusy();
    std::unique_ptr<KeepAliveScope> keepBusy() const;

protected:
    std::weak_ptr<NodeBase> m_node;
    Ref m_ref;

    template <class N>
    friend class NotifierNode;
    template <class N>
    friend class AsyncNotifierNode;
};

// A class that owns a state of type S and replaces it whole.
template <class S>
class Notifier : public NotifierBase {
public:
    using State = S;

    // Computes the initial state; run again whenever a watched cell changes.
    virtual S build(Ref &ref) = 0;

    const S &state() const
    {
        auto node = m_node.lock();
        if (!node)
            throw StateError(QStringLiteral("Notifier used after its cell was disposed"));
        auto *typed = static_cast<ValueNode<S> *>(node.get());
        if (auto *value = typed->currentValue())
            return *value;
        throw StateError(QStringLiteral("Notifier state read before it was built"));
    }

    void setState(S next)
    {
        auto node = m_node.lock();
        if (!node || node->isDisposed())
            return;
        static_cast<ValueNode<S> *>(node.get())->publish(std::move(next), ChangeKind::Manual);
        node->container().runPendingRebuilds();
    }
};

// A class that owns an asynchronous state AsyncValue<S>.
template <class S>
class AsyncNotifier : public NotifierBase {
public:
    using State = AsyncValue<S>;
    using ValueType = S;

    // Computes the state; run again whenever a watched cell changes or the cell is invalidated.
    virtual QCoro::Task<S> build(Ref ref) = 0;

    AsyncValue<S> state() const
    {
        auto node = m_node.lock();
        if (!node)
            return AsyncValue<S>::loading();
        auto *value = static_cast<AsyncNode<S> *>(node.get())->currentValue();
        return value ? *value : AsyncValue<S>::loading();
    }

    void setState(AsyncValue<S> next)
    {
        if (auto node = m_node.lock())
            static_cast<AsyncNode<S> *>(node.get())->setManually(std::move(next));
    }

    // The next settled value of the cell.
    QCoro::Task<S> future() const
    {
        auto node = m_node.lock();
        if (!node)
            throw StateError(QStringLiteral("Notifier used after its cell was disposed"));
        return static_cast<AsyncNode<S> *>(node.get())->awaitValue();
    }
};

template <class N>
class NotifierAccess {
public:
    virtual ~NotifierAccess() = default;
    virtual std::shared_ptr<N> notifier() = 0;
};

// ---------------------------------------------------------------------------------------------
// Typed definitions and nodes

template <class T>
class PlainDef;
template <class T>
class FutureDef;
template <class T>
class StreamDef;
template <class N>
class NotifierDef;
template <class N>
class AsyncNotifierDef;

template <class T>
class PlainNode final : public ValueNode<T> {
public:
    PlainNode(Container &c, CellKey key, const PlainDef<T> &def) : ValueNode<T>(c, std::move(key), def), m_typedDef(def) {}

protected:
    void runBuild(RebuildReason) override
    {
        auto ref = this->makeRef();
        try {
            this->publish(m_typedDef.build(ref, this->m_key.arg.get()), ChangeKind::Build);
        } catch (...) {
            this->publishBuildError(std::current_exception());
        }
    }

private:
    const PlainDef<T> &m_typedDef;
};

template <class T>
class PlainDef final : public DefBase {
public:
    std::function<T(Ref &, const ArgBase *)> build;
    std::shared_ptr<NodeBase> createNode(Container &c, CellKey key) const override;
};

template <class T>
class FutureNode final : public AsyncNode<T> {
public:
    FutureNode(Container &c, CellKey key, const FutureDef<T> &def) : AsyncNode<T>(c, std::move(key), def), m_typedDef(def) {}

protected:
    void runBuild(RebuildReason reason) override
    {
        this->beginLoading(reason);
        auto ref = this->makeRef();
        const auto generation = this->m_generation;
        std::optional<QCoro::Task<T>> task;
        try {
            task.emplace(m_typedDef.build(ref, this->m_key.arg.get()));
        } catch (...) {
            this->fail(generation, std::current_exception());
            return;
        }
        this->startDetached(AsyncNode<T>::drive(std::move(*task), this->weak_from_this(), generation, nullptr));
    }

private:
    const FutureDef<T> &m_typedDef;
};

template <class T>
class FutureDef final : public DefBase {
public:
    std::function<QCoro::Task<T>(Ref, const ArgBase *)> build;
    std::shared_ptr<NodeBase> createNode(Container &c, CellKey key) const override;
};

// Where a stream cell's builder pushes its values and errors. Pushes from an older build are ignored.
template <class T>
class StreamSink {
public:
    StreamSink() = default;
    StreamSink(std::weak_ptr<NodeBase> node, quint64 generation) : m_node(std::move(node)), m_generation(generation) {}
    void add(T value) const
    {
        if (auto node = m_node.lock())
            static_cast<AsyncNode<T> *>(node.get())->complete(m_generation, std::move(value));
    }
    void addError(std::exception_ptr error) const
    {
        if (auto node = m_node.lock())
            static_cast<AsyncNode<T> *>(node.get())->fail(m_generation, std::move(error));
    }
    bool mounted() const
    {
        auto node = m_node.lock();
        return node && !node->isDisposed() && node->generation() == m_generation;
    }

private:
    std::weak_ptr<NodeBase> m_node;
    quint64 m_generation = 0;
};

template <class T>
class StreamNode final : public AsyncNode<T> {
public:
    StreamNode(Container &c, CellKey key, const StreamDef<T> &def) : AsyncNode<T>(c, std::move(key), def), m_typedDef(def) {}

protected:
    void runBuild(RebuildReason reason) override
    {
        this->beginLoading(reason);
        auto ref = this->makeRef();
        const auto generation = this->m_generation;
        try {
            m_typedDef.build(ref, StreamSink<T>(this->weak_from_this(), generation), this->m_key.arg.get());
        } catch (...) {
            this->fail(generation, std::current_exception());
        }
    }

private:
    const StreamDef<T> &m_typedDef;
};

template <class T>
class StreamDef final : public DefBase {
public:
    std::function<void(Ref, StreamSink<T>, const ArgBase *)> build;
    std::shared_ptr<NodeBase> createNode(Container &c, CellKey key) const override;
};

template <class N>
class NotifierNode final : public ValueNode<typename N::State>, public NotifierAccess<N> {
public:
    using S = typename N::State;
    NotifierNode(Container &c, CellKey key, const NotifierDef<N> &def) : ValueNode<S>(c, std::move(key), def), m_typedDef(def) {}
    std::shared_ptr<N> notifier() override
    {
        this->ensureBuilt();
        return m_notifier;
    }

protected:
    void runBuild(RebuildReason) override
    {
        try {
            if (!m_notifier) {
                m_notifier = m_typedDef.make(this->m_key.arg.get());
                m_notifier->m_node = this->weak_from_this();
            }
            auto ref = this->makeRef();
            m_notifier->m_ref = ref;
            this->publish(m_notifier->build(ref), ChangeKind::Build);
        } catch (...) {
            this->publishBuildError(std::current_exception());
        }
    }
    void onDisposed() override { m_notifier.reset(); }

private:
    const NotifierDef<N> &m_typedDef;
    std::shared_ptr<N> m_notifier;
};

template <class N>
class NotifierDef final : public DefBase {
public:
    std::function<std::shared_ptr<N>(const ArgBase *)> make;
    std::shared_ptr<NodeBase> createNode(Container &c, CellKey key) const override;
};

template <class N>
class AsyncNotifierNode final : public AsyncNode<typename N::ValueType>, public NotifierAccess<N> {
public:
    using T = typename N::ValueType;
    AsyncNotifierNode(Container &c, CellKey key, const AsyncNotifierDef<N> &def)
        : AsyncNode<T>(c, std::move(key), def), m_typedDef(def)
    {
    }
    std::shared_ptr<N> notifier() override
    {
        this->ensureBuilt();
        return m_notifier;
    }

protected:
    void runBuild(RebuildReason reason) override
    {
        const auto generation = this->m_generation;
        try {
            if (!m_notifier) {
                m_notifier = m_typedDef.make(this->m_key.arg.get());
                m_notifier->m_node = this->weak_from_this();
            }
        } catch (...) {
            this->beginLoading(reason);
            this->fail(generation, std::current_exception());
            return;
        }
        this->beginLoading(reason);
        auto ref = this->makeRef();
        m_notifier->m_ref = ref;
        // The notifier is kept alive until its build() coroutine has finished.
        this->startDetached(AsyncNode<T>::drive(m_notifier->build(ref), this->weak_from_this(), generation, m_notifier));
    }
    void onDisposed() override
    {
        AsyncNode<T>::onDisposed();
        m_notifier.reset();
    }

private:
    const AsyncNotifierDef<N> &m_typedDef;
    std::shared_ptr<N> m_notifier;
};

template <class N>
class AsyncNotifierDef final : public DefBase {
public:
    std::function<std::shared_ptr<N>(const ArgBase *)> make;
    std::shared_ptr<NodeBase> createNode(Container &c, CellKey key) const override;
};

template <class T>
std::shared_ptr<NodeBase> PlainDef<T>::createNode(Container &c, CellKey key) const
{
    return std::make_shared<PlainNode<T>>(c, std::move(key), *this);
}
template <class T>
std::shared_ptr<NodeBase> FutureDef<T>::createNode(Container &c, CellKey key) const
{
    return std::make_shared<FutureNode<T>>(c, std::move(key), *this);
}
template <class T>
std::shared_ptr<NodeBase> StreamDef<T>::createNode(Container &c, CellKey key) const
{
    return std::make_shared<StreamNode<T>>(c, std::move(key), *this);
}
template <class N>
std::shared_ptr<NodeBase> NotifierDef<N>::createNode(Container &c, CellKey key) const
{
    return std::make_shared<NotifierNode<N>>(c, std::move(key), *this);
}
template <class N>
std::shared_ptr<NodeBase> AsyncNotifierDef<N>::createNode(Container &c, CellKey key) const
{
    return std::make_shared<AsyncNotifierNode<N>>(c, std::move(key), *this);
}

// ---------------------------------------------------------------------------------------------
// Public cell handles

namespace detail {

template <class Def>
std::shared_ptr<const Def> withFlags(const std::shared_ptr<const Def> &def, std::function<void(Def &)> change)
{
    auto copy = std::make_shared<Def>(*def);
    change(*copy);
    return copy;
}

// Shared by the cell handles: modifiers and overrides.
template <class Self, class Def, class Base>
class CellHandle : public Base {
public:
    explicit CellHandle(std::shared_ptr<const Def> def, std::shared_ptr<const ArgBase> arg = {})
        : Base(def, std::move(arg)), m_typedDef(std::move(def))
    {
    }
    Self autoDispose() const
    {
        return Self(withFlags<Def>(m_typedDef, [](Def &d) { d.autoDispose = true; }));
    }
    Self retry(RetryPolicy policy) const
    {
        return Self(withFlags<Def>(m_typedDef, [policy](Def &d) { d.retry = policy; }));
    }
    Self noRetry() const
    {
        return Self(withFlags<Def>(m_typedDef, [](Def &d) { d.retry.reset(); }));
    }
    const std::shared_ptr<const Def> &typedDefinition() const { return m_typedDef; }

protected:
    Override makeOverride(std::function<void(Def &)> replaceBuilder) const
    {
        auto copy = std::make_shared<Def>(*m_typedDef);
        replaceBuilder(*copy);
        return Override{m_typedDef.get(), std::move(copy)};
    }
    std::shared_ptr<const Def> m_typedDef;
};

} // namespace detail

template <class T>
class Provider : public detail::CellHandle<Provider<T>, PlainDef<T>, Cell<T>> {
public:
    using detail::CellHandle<Provider<T>, PlainDef<T>, Cell<T>>::CellHandle;
    Override overrideWithValue(T value) const
    {
        return this->makeOverride([value](PlainDef<T> &d) { d.build = [value](Ref &, const ArgBase *) { return value; }; });
    }
    Override overrideWith(std::function<T(Ref &)> build) const
    {
        return this->makeOverride([build](PlainDef<T> &d) { d.build = [build](Ref &r, const ArgBase *) { return build(r); }; });
    }
};

namespace detail {
template <class T>
QCoro::Task<T> readyTask(T value)
{
    co_return value;
}
} // namespace detail

template <class T>
class FutureProvider : public detail::CellHandle<FutureProvider<T>, FutureDef<T>, AsyncCell<T>> {
public:
    using detail::CellHandle<FutureProvider<T>, FutureDef<T>, AsyncCell<T>>::CellHandle;
    Override overrideWithValue(T value) const
    {
        return this->makeOverride(
            [value](FutureDef<T> &d) { d.build = [value](Ref, const ArgBase *) { return detail::readyTask<T>(value); }; });
    }
    Override overrideWith(std::function<QCoro::Task<T>(Ref)> build) const
    {
        return this->makeOverride([build](FutureDef<T> &d) { d.build = [build](Ref r, const ArgBase *) { return build(r); }; });
    }
};

template <class T>
class StreamProvider : public detail::CellHandle<StreamProvider<T>, StreamDef<T>, AsyncCell<T>> {
public:
    using detail::CellHandle<StreamProvider<T>, StreamDef<T>, AsyncCell<T>>::CellHandle;
    Override overrideWith(std::function<void(Ref, StreamSink<T>)> build) const
    {
        return this->makeOverride(
            [build](StreamDef<T> &d) { d.build = [build](Ref r, StreamSink<T> s, const ArgBase *) { build(r, s); }; });
    }
};

// Reads a notifier itself (not its state): container.read(cell.notifier()).
template <class N>
class NotifierHandle {
public:
    explicit NotifierHandle(CellBase cell) : m_cell(std::move(cell)) {}
    const CellBase &cell() const { return m_cell; }

private:
    CellBase m_cell;
};

template <class N>
class NotifierProvider : public detail::CellHandle<NotifierProvider<N>, NotifierDef<N>, Cell<typename N::State>> {
public:
    using detail::CellHandle<NotifierProvider<N>, NotifierDef<N>, Cell<typename N::State>>::CellHandle;
    NotifierHandle<N> notifier() const { return NotifierHandle<N>(*this); }
    Override overrideWith(std::function<std::shared_ptr<N>()> make) const
    {
        return this->makeOverride([make](NotifierDef<N> &d) { d.make = [make](const ArgBase *) { return make(); }; });
    }
};

template <class N>
class AsyncNotifierProvider
    : public detail::CellHandle<AsyncNotifierProvider<N>, AsyncNotifierDef<N>, AsyncCell<typename N::ValueType>> {
public:
    using detail::CellHandle<AsyncNotifierProvider<N>, AsyncNotifierDef<N>, AsyncCell<typename N::ValueType>>::CellHandle;
    NotifierHandle<N> notifier() const { return NotifierHandle<N>(*this); }
    Override overrideWith(std::function<std::shared_ptr<N>()> make) const
    {
        return this->makeOverride([make](AsyncNotifierDef<N> &d) { d.make = [make](const ArgBase *) { return make(); }; });
    }
};

// A family: one cell per argument value. Arg needs qHash and ==.
template <class Arg, class Handle, class Def>
class Family : public FamilyBase {
public:
    explicit Family(std::shared_ptr<const Def> def) : FamilyBase(def), m_typedDef(std::move(def)) {}
    Handle operator()(Arg arg) const { return Handle(m_typedDef, std::make_shared<ArgHolder<Arg>>(std::move(arg))); }
    Family autoDispose() const
    {
        return Family(detail::withFlags<Def>(m_typedDef, [](Def &d) { d.autoDispose = true; }));
    }
    Family retry(RetryPolicy policy) const
    {
        return Family(detail::withFlags<Def>(m_typedDef, [policy](Def &d) { d.retry = policy; }));
    }
    Family noRetry() const
    {
        return Family(detail::withFlags<Def>(m_typedDef, [](Def &d) { d.retry.reset(); }));
    }
    // Replaces the whole family's builder (tests).
    template <class F>
    Override overrideWith(F replacement) const;

private:
    std::shared_ptr<const Def> m_typedDef;
};

// ---------------------------------------------------------------------------------------------
// Factories

template <class T, class F>
Provider<T> provider(QString name, F build)
{
    auto def = std::make_shared<PlainDef<T>>();
    def->name = std::move(name);
    def->build = [build](Ref &ref, const ArgBase *) -> T { return build(ref); };
    return Provider<T>(def);
}

template <class T, class F>
FutureProvider<T> futureProvider(QString name, F build)
{
    auto def = std::make_shared<FutureDef<T>>();
    def->name = std::move(name);
    def->retry = RetryPolicy{};
    def->build = [build](Ref ref, const ArgBase *) -> QCoro::Task<T> { return build(std::move(ref)); };
    return FutureProvider<T>(def);
}

template <class T, class F>
StreamProvider<T> streamProvider(QString name, F build)
{
    auto def = std::make_shared<StreamDef<T>>();
    def->name = std::move(name);
    def->build = [build](Ref ref, StreamSink<T> sink, const ArgBase *) { build(std::move(ref), std::move(sink)); };
    return StreamProvider<T>(def);
}

template <class N, class F>
NotifierProvider<N> notifierProvider(QString name, F make)
{
    auto def = std::make_shared<NotifierDef<N>>();
    def->name = std::move(name);
    def->make = [make](const ArgBase *) -> std::shared_ptr<N> { return make(); };
    return NotifierProvider<N>(def);
}

template <class N, class F>
AsyncNotifierProvider<N> asyncNotifierProvider(QString name, F make)
{
    auto def = std::make_shared<AsyncNotifierDef<N>>();
    def->name = std::move(name);
    def->retry = RetryPolicy{};
    def->make = [make](const ArgBase *) -> std::shared_ptr<N> { return make(); };
    return AsyncNotifierProvider<N>(def);
}

template <class N>
AsyncNotifierProvider<N> asyncNotifierProvider(QString name)
{
    return asyncNotifierProvider<N>(std::move(name), [] { return std::make_shared<N>(); });
}

template <class N>
NotifierProvider<N> notifierProvider(QString name)
{
    return notifierProvider<N>(std::move(name), [] { return std::make_shared<N>(); });
}

template <class Arg>
const Arg &argValue(const ArgBase *arg)
{
    return static_cast<const ArgHolder<Arg> *>(arg)->value;
}

template <class Arg, class T, class F>
Family<Arg, Provider<T>, PlainDef<T>> providerFamily(QString name, F build)
{
    auto def = std::make_shared<PlainDef<T>>();
    def->name = std::move(name);
    def->build = [build](Ref &ref, const ArgBase *arg) -> T { return build(ref, argValue<Arg>(arg)); };
    return Family<Arg, Provider<T>, PlainDef<T>>(def);
}

template <class Arg, class T, class F>
Family<Arg, FutureProvider<T>, FutureDef<T>> futureFamily(QString name, F build)
{
    auto def = std::make_shared<FutureDef<T>>();
    def->name = std::move(name);
    def->retry = RetryPolicy{};
    def->build = [build](Ref ref, const ArgBase *arg) -> QCoro::Task<T> { return build(std::move(ref), argValue<Arg>(arg)); };
    return Family<Arg, FutureProvider<T>, FutureDef<T>>(def);
}

template <class Arg, class T, class F>
Family<Arg, StreamProvider<T>, StreamDef<T>> streamFamily(QString name, F build)
{
    auto def = std::make_shared<StreamDef<T>>();
    def->name = std::move(name);
    def->build = [build](Ref ref, StreamSink<T> sink, const ArgBase *arg) {
        build(std::move(ref), std::move(sink), argValue<Arg>(arg));
    };
    return Family<Arg, StreamProvider<T>, StreamDef<T>>(def);
}

// make(Arg) creates the notifier of one member.
template <class Arg, class N, class F>
Family<Arg, NotifierProvider<N>, NotifierDef<N>> notifierFamily(QString name, F make)
{
    auto def = std::make_shared<NotifierDef<N>>();
    def->name = std::move(name);
    def->make = [make](const ArgBase *arg) -> std::shared_ptr<N> { return make(argValue<Arg>(arg)); };
    return Family<Arg, NotifierProvider<N>, NotifierDef<N>>(def);
}

template <class Arg, class N, class F>
Family<Arg, AsyncNotifierProvider<N>, AsyncNotifierDef<N>> asyncNotifierFamily(QString name, F make)
{
    auto def = std::make_shared<AsyncNotifierDef<N>>();
    def->name = std::move(name);
    def->retry = RetryPolicy{};
    def->make = [make](const ArgBase *arg) -> std::shared_ptr<N> { return make(argValue<Arg>(arg)); };
    return Family<Arg, AsyncNotifierProvider<N>, AsyncNotifierDef<N>>(def);
}

template <class Arg, class Handle, class Def>
template <class F>
Override Family<Arg, Handle, Def>::overrideWith(F replacement) const
{
    auto copy = std::make_shared<Def>(*m_typedDef);
    if constexpr (std::is_same_v<Def, PlainDef<typename Handle::Value>>) {
        copy->build = [replacement](Ref &ref, const ArgBase *arg) { return replacement(ref, argValue<Arg>(arg)); };
    } else if constexpr (requires { copy->make; }) {
        copy->make = [replacement](const ArgBase *arg) { return replacement(argValue<Arg>(arg)); };
    } else if constexpr (requires { typename Handle::ValueType; } && std::is_same_v<Def, FutureDef<typename Handle::ValueType>>) {
        copy->build = [replacement](Ref ref, const ArgBase *arg) { return replacement(std::move(ref), argValue<Arg>(arg)); };
    } else {
        copy->build = [replacement](Ref ref, auto sink, const ArgBase *arg) {
            replacement(std::move(ref), std::move(sink), argValue<Arg>(arg));
        };
    }
    return Override{m_typedDef.get(), std::move(copy)};
}

// ---------------------------------------------------------------------------------------------
// Template members of Ref and Container

template <class V>
V Ref::watch(const Cell<V> &cell) const
{
    auto node = watchNode(cell, false, {});
    return static_cast<ValueNode<V> *>(node.get())->value();
}

template <class V, class Select>
auto Ref::watchSelect(const Cell<V> &cell, Select select) const -> std::invoke_result_t<Select, const V &>
{
    auto filter = [select](const void *previous, const void *next) {
        if (!previous || !next)
            return true;
        return !(select(*static_cast<const V *>(previous)) == select(*static_cast<const V *>(next)));
    };
    auto node = watchNode(cell, false, filter);
    return select(static_cast<ValueNode<V> *>(node.get())->value());
}

template <class V>
V Ref::read(const Cell<V> &cell) const
{
    requireNode();
    return m_container->read(cell);
}

namespace detail {

template <class T>
QCoro::Task<T> awaitDependency(std::shared_ptr<NodeBase> target, std::weak_ptr<NodeBase> waiter)
{
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await static_cast<AsyncNode<T> *>(target.get())->awaitValue());
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (auto w = waiter.lock())
            w->recordDependencyError(error);
        std::rethrow_exception(error);
    }
    co_return std::move(*value);
}

} // namespace detail

template <class T>
QCoro::Task<T> Ref::watchFuture(const AsyncCell<T> &cell) const
{
    auto node = watchNode(cell, true, {});
    return detail::awaitDependency<T>(std::move(node), m_node);
}

template <class T>
QCoro::Task<T> Ref::readFuture(const AsyncCell<T> &cell) const
{
    requireNode();
    return detail::awaitDependency<T>(m_container->nodeFor(cell), m_node);
}

template <class V>
void Ref::listen(const Cell<V> &cell, std::type_identity_t<std::function<void(const V &)>> listener,
                 bool fireImmediately) const
{
    auto node = requireNode();
    auto subscription = std::make_shared<Subscription>(m_container->listen(cell, std::move(listener), fireImmediately));
    onDispose([subscription] { subscription->reset(); });
}

template <class T>
QCoro::Task<T> Container::future(const AsyncCell<T> &cell)
{
    auto node = nodeFor(cell);
    return detail::awaitDependency<T>(node, std::weak_ptr<NodeBase>());
}

template <class N>
std::shared_ptr<N> Container::read(const NotifierHandle<N> &handle)
{
    auto node = nodeFor(handle.cell());
    auto *access = dynamic_cast<NotifierAccess<N> *>(node.get());
    if (!access)
        throw StateError(QStringLiteral("Cell ") + handle.cell().name() + QStringLiteral(" holds no such notifier"));
    return access->notifier();
}

template <class N>
std::shared_ptr<N> Ref::read(const NotifierHandle<N> &handle) const
{
    requireNode();
    return m_container->read(handle);
}

} // namespace velmo::state
