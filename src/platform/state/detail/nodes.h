#pragma once

// The machinery behind the provider container's cells: what a definition is, how a cell is keyed,
// and the nodes that hold each cell's live state. Only platform/state/container.h includes this
// (after RetryPolicy); code outside the container uses the handles and Ref declared there.

#include "platform/result/completion.h"
#include "platform/state/async_value.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace velmo::state {

class Container;
class Ref;
class KeepAliveLink;
struct RetryPolicy;
template <class T>
class StreamSink;

namespace detail {

class NodeBase;

// ---------------------------------------------------------------------------------------------
// Definitions and keys

// The argument of a family member, compared and hashed without knowing its type.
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

template <class Arg>
const Arg &argValue(const ArgBase *arg)
{
    return static_cast<const ArgHolder<Arg> *>(arg)->value;
}

class DefBase;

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

// What a cell is: its name, its modifiers and how to make its node. Shared by every member of
// a family; the handles copy it to apply a modifier.
class DefBase {
public:
    virtual ~DefBase() = default;
    // `key` names the cell as its users know it (an override keeps the key of the cell it replaces).
    virtual std::shared_ptr<NodeBase> createNode(Container &container, CellKey key) const = 0;

    QString name;
    bool autoDispose = false;
    std::optional<RetryPolicy> retry;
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

    friend class state::Container;
    friend class state::Ref;
};

template <class V>
bool sameValue(const V &a, const V &b)
{
    if constexpr (std::equality_comparable<V>)
        return a == b;
    else
        return false;
}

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
        if (previous && sameValue(*previous, *m_value))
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

bool isProgrammingError(const std::exception_ptr &error);

// A node whose value is an AsyncValue<T>, with the coroutines that await its next settled value.
template <class T>
class AsyncNode : public ValueNode<AsyncValue<T>> {
public:
    using ValueNode<AsyncValue<T>>::ValueNode;

    // The next settled value: at once when the cell holds one, else when it arrives. While a
    // coroutine waits, the cell counts as observed (it is not auto-disposed under it).
    QCoro::Task<T> awaitValue()
    {
        this->ensureBuilt();
        if (this->m_value && !this->m_value->isLoading()) {
            const auto &v = *this->m_value;
            return readySettled(v);
        }
        if (!m_outcome)
            m_outcome.emplace();
        std::weak_ptr<NodeBase> weak = this->weak_from_this();
        return m_outcome->wait([weak](int delta) {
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
        if (auto outcome = takeOutcome())
            outcome->fail(std::make_exception_ptr(
                StateError(QStringLiteral("Cell ") + this->name() + QStringLiteral(" was disposed"))));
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

    // The waiters' completion, handed over once: the next computation gets a fresh one.
    std::optional<Completion<T>> takeOutcome() { return std::exchange(m_outcome, std::nullopt); }

    void resolveWaiters()
    {
        if (!m_outcome || !this->m_value)
            return;
        const auto &state = *this->m_value;
        if (state.form() == AsyncValue<T>::Form::Error)
            takeOutcome()->fail(state.error()->exception());
        else if (state.hasValue())
            takeOutcome()->complete(*state.value());
    }

    void scheduleRetry(const std::exception_ptr &error);

    // Cells that await this one only care when the settled value really changes.
    void noteSettled(const AsyncValue<T> &next)
    {
        this->m_settledChanged = !m_lastSettled || !sameValue(m_lastSettled->asRefreshing(), next.asRefreshing());
        m_lastSettled = next;
        ++this->m_settleCount;
    }

    bool isSettling() const override { return !this->m_value || this->m_value->isLoading(); }

    std::optional<AsyncValue<T>> m_lastSettled;
    std::optional<Completion<T>> m_outcome;
    std::unique_ptr<TimerHandle> m_retryTimer;
    int m_retryCount = 0;
    QCoro::Task<> m_running;
};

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
        self->markDirty(RebuildReason::Retry);
        self->container().runPendingRebuilds();
    });
}

// Awaits `target`'s next settled value for `waiter` (none for the container itself), which
// then knows that a failure came from a dependency.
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

// ---------------------------------------------------------------------------------------------
// Typed definitions and nodes

template <class N>
class NotifierAccess {
public:
    virtual ~NotifierAccess() = default;
    virtual std::shared_ptr<N> notifier() = 0;
};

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
    PlainNode(Container &c, CellKey key, const PlainDef<T> &def) : ValueNode<T>(c, std::move(key), def), m_typedDef(def)
    {}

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
    FutureNode(Container &c, CellKey key, const FutureDef<T> &def)
        : AsyncNode<T>(c, std::move(key), def), m_typedDef(def)
    {}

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

template <class T>
class StreamNode final : public AsyncNode<T> {
public:
    StreamNode(Container &c, CellKey key, const StreamDef<T> &def)
        : AsyncNode<T>(c, std::move(key), def), m_typedDef(def)
    {}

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
    NotifierNode(Container &c, CellKey key, const NotifierDef<N> &def)
        : ValueNode<S>(c, std::move(key), def), m_typedDef(def)
    {}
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
    {}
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
        this->startDetached(
            AsyncNode<T>::drive(m_notifier->build(ref), this->weak_from_this(), generation, m_notifier));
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

// A copy of `def` with one modifier changed (the handles' autoDispose(), retry(), ...).
template <class Def>
std::shared_ptr<const Def> withFlags(const std::shared_ptr<const Def> &def, std::function<void(Def &)> change)
{
    auto copy = std::make_shared<Def>(*def);
    change(*copy);
    return copy;
}

template <class T>
QCoro::Task<T> readyTask(T value)
{
    co_return value;
}

} // namespace detail
} // namespace velmo::state
