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
// ref.mounted() after every co_await before touching anything outside their own frame. watch,
// read and listen take the value type from the cell: no template arguments.
//
// Where cells live: the header declares the cell (extern const, with its full type) and the .cpp
// next to its builder defines it, so a cell exists once and its builder stays out of headers.
// Families are declared by their aliases: ProviderFamily<Arg, T>, FutureFamily<Arg, T>,
// StreamFamily<Arg, T>, NotifierFamily<Arg, N>, AsyncNotifierFamily<Arg, N>.
//
//   // item_detail_provider.h
//   extern const state::FutureFamily<QString, MediaItem> itemDetailProvider;
//   // item_detail_provider.cpp
//   const state::FutureFamily<QString, MediaItem> itemDetailProvider = state::futureFamily<QString, MediaItem>(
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
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

class QObject;

namespace velmo::state {

// How an asynchronous cell retries a failed computation.
struct RetryPolicy {
    int maxRetries = 10;
    std::chrono::milliseconds baseDelay{200};
    std::chrono::milliseconds maxDelay{6400};

    // Delay before the retry that follows the n-th failure (n counted from 0).
    std::chrono::milliseconds delayAfterFailure(int n) const;
};

} // namespace velmo::state

// The nodes, definitions and keys behind the cells (it needs RetryPolicy).
#include "platform/state/detail/nodes.h"

namespace velmo::state {

// ---------------------------------------------------------------------------------------------
// Cells

// A handle on one cell (a plain cell or one member of a family). Cheap to copy.
class CellBase {
public:
    CellBase(std::shared_ptr<const detail::DefBase> def, std::shared_ptr<const detail::ArgBase> arg)
        : m_def(std::move(def)), m_arg(std::move(arg))
    {}
    const QString &name() const { return m_def->name; }

    // For the container.
    detail::CellKey key() const { return {m_def.get(), m_arg}; }
    const std::shared_ptr<const detail::DefBase> &definition() const { return m_def; }

protected:
    std::shared_ptr<const detail::DefBase> m_def;
    std::shared_ptr<const detail::ArgBase> m_arg;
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
    explicit FamilyBase(std::shared_ptr<const detail::DefBase> def) : m_def(std::move(def)) {}
    const detail::DefBase *identity() const { return m_def.get(); }
    const QString &name() const { return m_def->name; }

protected:
    std::shared_ptr<const detail::DefBase> m_def;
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

// A replacement of a cell (or of a whole family) for tests.
struct Override {
    const detail::DefBase *target = nullptr;
    std::shared_ptr<const detail::DefBase> replacement;
};

// ---------------------------------------------------------------------------------------------
// Subscriptions

// Ends a listen() when destroyed (or on reset()). Move-only.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::NodeBase> node, std::function<void()> cancel);
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription();

    void reset();
    bool active() const { return static_cast<bool>(m_cancel); }

private:
    std::weak_ptr<detail::NodeBase> m_node;
    std::function<void()> m_cancel;
};

// Keeps an auto-dispose cell alive until close() (or until the cell is recomputed).
class KeepAliveLink {
public:
    KeepAliveLink() = default;
    KeepAliveLink(std::weak_ptr<detail::NodeBase> node, quint64 generation);
    void close();

private:
    std::weak_ptr<detail::NodeBase> m_node;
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
    friend class detail::NodeBase;
    Ref(Container *container, std::weak_ptr<detail::NodeBase> node, quint64 generation)
        : m_container(container), m_node(std::move(node)), m_generation(generation)
    {}
    std::shared_ptr<detail::NodeBase> requireNode() const;
    std::shared_ptr<detail::NodeBase> watchNode(const CellBase &cell, bool futureMode,
                                                std::function<bool(const void *, const void *)> filter) const;

    Container *m_container = nullptr;
    std::weak_ptr<detail::NodeBase> m_node;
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
                        bool fireImmediately = false);

    void invalidate(const CellBase &cell);
    void invalidateFamily(const FamilyBase &family);
    bool exists(const CellBase &cell) const;
    // Runs pending rebuilds and disposes unused auto-dispose cells now.
    void flush();
    const std::shared_ptr<Clock> &clock() const { return m_clock; }

    // For the cells' machinery (detail/nodes.h).
    std::shared_ptr<detail::NodeBase> nodeFor(const CellBase &cell);
    template <class V>
    std::shared_ptr<detail::ValueNode<V>> typedNode(const Cell<V> &cell)
    {
        return std::static_pointer_cast<detail::ValueNode<V>>(nodeFor(cell));
    }
    void enqueueRebuild(detail::NodeBase *node);
    void runPendingRebuilds();
    void scheduleDisposeCheck(detail::NodeBase *node);
    void forget(detail::NodeBase *node);
    bool isShuttingDown() const { return m_shuttingDown; }
    void enterBuild() { ++m_buildDepth; }
    // Returns true when the outermost build just ended.
    bool leaveBuild() { return --m_buildDepth == 0; }

private:
    void sweep();

    std::unordered_map<detail::CellKey, std::shared_ptr<detail::NodeBase>, detail::CellKeyHash> m_nodes;
    std::unordered_map<const detail::DefBase *, std::shared_ptr<const detail::DefBase>> m_overrides;
    std::deque<std::weak_ptr<detail::NodeBase>> m_rebuildQueue;
    std::vector<std::weak_ptr<detail::NodeBase>> m_disposeCandidates;
    bool m_flushing = false;
    int m_buildDepth = 0;
    quint64 m_sequence = 0;
    bool m_sweepPosted = false;
    bool m_shuttingDown = false;
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<Clock> m_clock;
};

// ---------------------------------------------------------------------------------------------
// Streams

// Where a stream cell's builder pushes its values and errors. Pushes from an older build are ignored.
template <class T>
class StreamSink {
public:
    StreamSink() = default;
    StreamSink(std::weak_ptr<detail::NodeBase> node, quint64 generation)
        : m_node(std::move(node)), m_generation(generation)
    {}
    void add(T value) const
    {
        if (auto node = m_node.lock())
            static_cast<detail::AsyncNode<T> *>(node.get())->complete(m_generation, std::move(value));
    }
    void addError(std::exception_ptr error) const
    {
        if (auto node = m_node.lock())
            static_cast<detail::AsyncNode<T> *>(node.get())->fail(m_generation, std::move(error));
    }
    bool mounted() const
    {
        auto node = m_node.lock();
        return node && !node->isDisposed() && node->generation() == m_generation;
    }

private:
    std::weak_ptr<detail::NodeBase> m_node;
    quint64 m_generation = 0;
};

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
    std::weak_ptr<detail::NodeBase> m_node;
    Ref m_ref;

    template <class N>
    friend class detail::NotifierNode;
    template <class N>
    friend class detail::AsyncNotifierNode;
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
        auto *typed = static_cast<detail::ValueNode<S> *>(node.get());
        if (auto *value = typed->currentValue())
            return *value;
        throw StateError(QStringLiteral("Notifier state read before it was built"));
    }

    void setState(S next)
    {
        auto node = m_node.lock();
        if (!node || node->isDisposed())
            return;
        static_cast<detail::ValueNode<S> *>(node.get())->publish(std::move(next), detail::ChangeKind::Manual);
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
        auto *value = static_cast<detail::AsyncNode<S> *>(node.get())->currentValue();
        return value ? *value : AsyncValue<S>::loading();
    }

    void setState(AsyncValue<S> next)
    {
        if (auto node = m_node.lock())
            static_cast<detail::AsyncNode<S> *>(node.get())->setManually(std::move(next));
    }

    // The next settled value of the cell.
    QCoro::Task<S> future() const
    {
        auto node = m_node.lock();
        if (!node)
            throw StateError(QStringLiteral("Notifier used after its cell was disposed"));
        return static_cast<detail::AsyncNode<S> *>(node.get())->awaitValue();
    }
};

// ---------------------------------------------------------------------------------------------
// Cell handles: what the factories return and what headers declare.

namespace detail {

// Shared by the cell handles: modifiers and overrides.
template <class Self, class Def, class Base>
class CellHandle : public Base {
public:
    using Definition = Def;

    explicit CellHandle(std::shared_ptr<const Def> def, std::shared_ptr<const ArgBase> arg = {})
        : Base(def, std::move(arg)), m_typedDef(std::move(def))
    {}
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
class Provider : public detail::CellHandle<Provider<T>, detail::PlainDef<T>, Cell<T>> {
    using Def = detail::PlainDef<T>;

public:
    using detail::CellHandle<Provider<T>, Def, Cell<T>>::CellHandle;
    Override overrideWithValue(T value) const
    {
        return this->makeOverride(
            [value](Def &d) { d.build = [value](Ref &, const detail::ArgBase *) { return value; }; });
    }
    Override overrideWith(std::function<T(Ref &)> build) const
    {
        return this->makeOverride(
            [build](Def &d) { d.build = [build](Ref &r, const detail::ArgBase *) { return build(r); }; });
    }
};

template <class T>
class FutureProvider : public detail::CellHandle<FutureProvider<T>, detail::FutureDef<T>, AsyncCell<T>> {
    using Def = detail::FutureDef<T>;

public:
    using detail::CellHandle<FutureProvider<T>, Def, AsyncCell<T>>::CellHandle;
    Override overrideWithValue(T value) const
    {
        return this->makeOverride([value](Def &d) {
            d.build = [value](Ref, const detail::ArgBase *) { return detail::readyTask<T>(value); };
        });
    }
    Override overrideWith(std::function<QCoro::Task<T>(Ref)> build) const
    {
        return this->makeOverride(
            [build](Def &d) { d.build = [build](Ref r, const detail::ArgBase *) { return build(r); }; });
    }
};

template <class T>
class StreamProvider : public detail::CellHandle<StreamProvider<T>, detail::StreamDef<T>, AsyncCell<T>> {
    using Def = detail::StreamDef<T>;

public:
    using detail::CellHandle<StreamProvider<T>, Def, AsyncCell<T>>::CellHandle;
    // A stream that delivers this one value.
    Override overrideWithValue(T value) const
    {
        return this->makeOverride(
            [value](Def &d) { d.build = [value](Ref, StreamSink<T> s, const detail::ArgBase *) { s.add(value); }; });
    }
    Override overrideWith(std::function<void(Ref, StreamSink<T>)> build) const
    {
        return this->makeOverride(
            [build](Def &d) { d.build = [build](Ref r, StreamSink<T> s, const detail::ArgBase *) { build(r, s); }; });
    }
};

template <class N>
class NotifierProvider
    : public detail::CellHandle<NotifierProvider<N>, detail::NotifierDef<N>, Cell<typename N::State>> {
    using Def = detail::NotifierDef<N>;

public:
    using detail::CellHandle<NotifierProvider<N>, Def, Cell<typename N::State>>::CellHandle;
    NotifierHandle<N> notifier() const { return NotifierHandle<N>(*this); }
    Override overrideWith(std::function<std::shared_ptr<N>()> make) const
    {
        return this->makeOverride([make](Def &d) { d.make = [make](const detail::ArgBase *) { return make(); }; });
    }
};

template <class N>
class AsyncNotifierProvider : public detail::CellHandle<AsyncNotifierProvider<N>, detail::AsyncNotifierDef<N>,
                                                        AsyncCell<typename N::ValueType>> {
    using Def = detail::AsyncNotifierDef<N>;

public:
    using detail::CellHandle<AsyncNotifierProvider<N>, Def, AsyncCell<typename N::ValueType>>::CellHandle;
    NotifierHandle<N> notifier() const { return NotifierHandle<N>(*this); }
    Override overrideWith(std::function<std::shared_ptr<N>()> make) const
    {
        return this->makeOverride([make](Def &d) { d.make = [make](const detail::ArgBase *) { return make(); }; });
    }
};

// A family: one cell per argument value, each cell a Handle. Arg needs qHash and ==.
template <class Arg, class Handle>
class Family : public FamilyBase {
    using Def = typename Handle::Definition;

public:
    explicit Family(std::shared_ptr<const Def> def) : FamilyBase(def), m_typedDef(std::move(def)) {}
    Handle operator()(Arg arg) const
    {
        return Handle(m_typedDef, std::make_shared<detail::ArgHolder<Arg>>(std::move(arg)));
    }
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
    // Replaces the whole family's builder (tests); `replacement` takes what the factory's
    // builder took.
    template <class F>
    Override overrideWith(F replacement) const;

private:
    std::shared_ptr<const Def> m_typedDef;
};

// The families by kind, as headers declare them.
template <class Arg, class T>
using ProviderFamily = Family<Arg, Provider<T>>;
template <class Arg, class T>
using FutureFamily = Family<Arg, FutureProvider<T>>;
template <class Arg, class T>
using StreamFamily = Family<Arg, StreamProvider<T>>;
template <class Arg, class N>
using NotifierFamily = Family<Arg, NotifierProvider<N>>;
template <class Arg, class N>
using AsyncNotifierFamily = Family<Arg, AsyncNotifierProvider<N>>;

// ---------------------------------------------------------------------------------------------
// Factories

template <class T, class F>
Provider<T> provider(QString name, F build)
{
    auto def = std::make_shared<detail::PlainDef<T>>();
    def->name = std::move(name);
    def->build = [build](Ref &ref, const detail::ArgBase *) -> T { return build(ref); };
    return Provider<T>(def);
}

template <class T, class F>
FutureProvider<T> futureProvider(QString name, F build)
{
    auto def = std::make_shared<detail::FutureDef<T>>();
    def->name = std::move(name);
    def->retry = RetryPolicy{};
    def->build = [build](Ref ref, const detail::ArgBase *) -> QCoro::Task<T> { return build(std::move(ref)); };
    return FutureProvider<T>(def);
}

template <class T, class F>
StreamProvider<T> streamProvider(QString name, F build)
{
    auto def = std::make_shared<detail::StreamDef<T>>();
    def->name = std::move(name);
    def->build = [build](Ref ref, StreamSink<T> sink, const detail::ArgBase *) {
        build(std::move(ref), std::move(sink));
    };
    return StreamProvider<T>(def);
}

template <class N, class F>
NotifierProvider<N> notifierProvider(QString name, F make)
{
    auto def = std::make_shared<detail::NotifierDef<N>>();
    def->name = std::move(name);
    def->make = [make](const detail::ArgBase *) -> std::shared_ptr<N> { return make(); };
    return NotifierProvider<N>(def);
}

template <class N>
NotifierProvider<N> notifierProvider(QString name)
{
    return notifierProvider<N>(std::move(name), [] { return std::make_shared<N>(); });
}

template <class N, class F>
AsyncNotifierProvider<N> asyncNotifierProvider(QString name, F make)
{
    auto def = std::make_shared<detail::AsyncNotifierDef<N>>();
    def->name = std::move(name);
    def->retry = RetryPolicy{};
    def->make = [make](const detail::ArgBase *) -> std::shared_ptr<N> { return make(); };
    return AsyncNotifierProvider<N>(def);
}

template <class N>
AsyncNotifierProvider<N> asyncNotifierProvider(QString name)
{
    return asyncNotifierProvider<N>(std::move(name), [] { return std::make_shared<N>(); });
}

template <class Arg, class T, class F>
ProviderFamily<Arg, T> providerFamily(QString name, F build)
{
    auto def = std::make_shared<detail::PlainDef<T>>();
    def->name = std::move(name);
    def->build = [build](Ref &ref, const detail::ArgBase *arg) -> T { return build(ref, detail::argValue<Arg>(arg)); };
    return ProviderFamily<Arg, T>(def);
}

template <class Arg, class T, class F>
FutureFamily<Arg, T> futureFamily(QString name, F build)
{
    auto def = std::make_shared<detail::FutureDef<T>>();
    def->name = std::move(name);
    def->retry = RetryPolicy{};
    def->build = [build](Ref ref, const detail::ArgBase *arg) -> QCoro::Task<T> {
        return build(std::move(ref), detail::argValue<Arg>(arg));
    };
    return FutureFamily<Arg, T>(def);
}

template <class Arg, class T, class F>
StreamFamily<Arg, T> streamFamily(QString name, F build)
{
    auto def = std::make_shared<detail::StreamDef<T>>();
    def->name = std::move(name);
    def->build = [build](Ref ref, StreamSink<T> sink, const detail::ArgBase *arg) {
        build(std::move(ref), std::move(sink), detail::argValue<Arg>(arg));
    };
    return StreamFamily<Arg, T>(def);
}

// make(Arg) creates the notifier of one member.
template <class Arg, class N, class F>
NotifierFamily<Arg, N> notifierFamily(QString name, F make)
{
    auto def = std::make_shared<detail::NotifierDef<N>>();
    def->name = std::move(name);
    def->make = [make](const detail::ArgBase *arg) -> std::shared_ptr<N> { return make(detail::argValue<Arg>(arg)); };
    return NotifierFamily<Arg, N>(def);
}

template <class Arg, class N, class F>
AsyncNotifierFamily<Arg, N> asyncNotifierFamily(QString name, F make)
{
    auto def = std::make_shared<detail::AsyncNotifierDef<N>>();
    def->name = std::move(name);
    def->retry = RetryPolicy{};
    def->make = [make](const detail::ArgBase *arg) -> std::shared_ptr<N> { return make(detail::argValue<Arg>(arg)); };
    return AsyncNotifierFamily<Arg, N>(def);
}

// ---------------------------------------------------------------------------------------------
// Template members

template <class Arg, class Handle>
template <class F>
Override Family<Arg, Handle>::overrideWith(F replacement) const
{
    using detail::ArgBase;
    using detail::argValue;
    auto copy = std::make_shared<Def>(*m_typedDef);
    if constexpr (std::is_same_v<Def, detail::PlainDef<typename Handle::Value>>) {
        copy->build = [replacement](Ref &ref, const ArgBase *arg) { return replacement(ref, argValue<Arg>(arg)); };
    } else if constexpr (requires { copy->make; }) {
        copy->make = [replacement](const ArgBase *arg) { return replacement(argValue<Arg>(arg)); };
    } else if constexpr (requires { typename Handle::ValueType; }
                         && std::is_same_v<Def, detail::FutureDef<typename Handle::ValueType>>) {
        copy->build = [replacement](Ref ref, const ArgBase *arg) {
            return replacement(std::move(ref), argValue<Arg>(arg));
        };
    } else {
        copy->build = [replacement](Ref ref, auto sink, const ArgBase *arg) {
            replacement(std::move(ref), std::move(sink), argValue<Arg>(arg));
        };
    }
    return Override{m_typedDef.get(), std::move(copy)};
}

template <class V>
V Ref::watch(const Cell<V> &cell) const
{
    auto node = watchNode(cell, false, {});
    return static_cast<detail::ValueNode<V> *>(node.get())->value();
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
    return select(static_cast<detail::ValueNode<V> *>(node.get())->value());
}

template <class V>
V Ref::read(const Cell<V> &cell) const
{
    requireNode();
    return m_container->read(cell);
}

template <class N>
std::shared_ptr<N> Ref::read(const NotifierHandle<N> &handle) const
{
    requireNode();
    return m_container->read(handle);
}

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

template <class N>
std::shared_ptr<N> Container::read(const NotifierHandle<N> &handle)
{
    auto node = nodeFor(handle.cell());
    auto *access = dynamic_cast<detail::NotifierAccess<N> *>(node.get());
    if (!access)
        throw StateError(QStringLiteral("Cell ") + handle.cell().name() + QStringLiteral(" holds no such notifier"));
    return access->notifier();
}

template <class T>
QCoro::Task<T> Container::future(const AsyncCell<T> &cell)
{
    auto node = nodeFor(cell);
    return detail::awaitDependency<T>(node, std::weak_ptr<detail::NodeBase>());
}

template <class V>
Subscription Container::listen(const Cell<V> &cell, std::type_identity_t<std::function<void(const V &)>> listener,
                               bool fireImmediately)
{
    auto node = typedNode<V>(cell);
    node->ensureBuilt();
    auto first = fireImmediately ? listener : std::function<void(const V &)>();
    const auto id = node->addListener(std::move(listener));
    std::weak_ptr<detail::ValueNode<V>> weak = node;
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

} // namespace velmo::state
