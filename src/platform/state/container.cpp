#include "platform/state/container.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <stdexcept>

namespace velmo::state {

namespace {

using detail::RebuildReason;

// A dependency change outranks an invalidation, which outranks a retry.
RebuildReason strongerReason(RebuildReason a, RebuildReason b)
{
    auto rank = [](RebuildReason r) {
        switch (r) {
        case RebuildReason::Initial:
            return 4;
        case RebuildReason::DependencyChanged:
            return 3;
        case RebuildReason::Refresh:
            return 2;
        case RebuildReason::Retry:
            return 1;
        case RebuildReason::None:
            return 0;
        }
        return 0;
    };
    return rank(a) >= rank(b) ? a : b;
}

} // namespace

std::chrono::milliseconds RetryPolicy::delayAfterFailure(int n) const
{
    auto delay = baseDelay;
    for (int i = 0; i < n && delay < maxDelay; ++i)
        delay *= 2;
    return std::min(delay, maxDelay);
}

namespace detail {

bool isProgrammingError(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const StateError &) {
        return true;
    } catch (const ArgumentError &) {
        return true;
    } catch (const std::logic_error &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace detail

// ---------------------------------------------------------------------------------------------
// Subscription and KeepAliveLink

Subscription::Subscription(std::weak_ptr<detail::NodeBase> node, std::function<void()> cancel)
    : m_node(std::move(node)), m_cancel(std::move(cancel))
{}

Subscription::Subscription(Subscription &&other) noexcept
    : m_node(std::move(other.m_node)), m_cancel(std::exchange(other.m_cancel, {}))
{}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        reset();
        m_node = std::move(other.m_node);
        m_cancel = std::exchange(other.m_cancel, {});
    }
    return *this;
}

Subscription::~Subscription()
{
    reset();
}

void Subscription::reset()
{
    if (auto cancel = std::exchange(m_cancel, {}))
        cancel();
    m_node.reset();
}

KeepAliveLink::KeepAliveLink(std::weak_ptr<detail::NodeBase> node, quint64 generation)
    : m_node(std::move(node)), m_generation(generation)
{}

void KeepAliveLink::close()
{
    if (*m_closed)
        return;
    *m_closed = true;
    if (auto node = m_node.lock())
        node->releaseKeepAlive(m_generation);
}

// ---------------------------------------------------------------------------------------------
// NodeBase

namespace detail {

NodeBase::NodeBase(Container &container, CellKey key, const DefBase &def)
    : m_container(container), m_key(std::move(key)), m_def(def)
{}

NodeBase::~NodeBase() = default;

Ref NodeBase::makeRef()
{
    return Ref(&m_container, weak_from_this(), m_generation);
}

void NodeBase::ensureBuilt()
{
    if (m_disposed)
        throw StateError(QStringLiteral("Cell ") + name() + QStringLiteral(" was disposed"));
    if (!m_dirty)
        return;
    if (m_building)
        throw StateError(QStringLiteral("Cell ") + name() + QStringLiteral(" depends on itself"));
    auto self = shared_from_this();
    m_dirty = false;
    const auto reason = std::exchange(m_pendingReason, RebuildReason::None);
    m_dependencyErrors.clear();
    m_building = true;
    m_container.enterBuild();
    struct BuildScope {
        NodeBase *node;
        ~BuildScope()
        {
            node->m_building = false;
            const bool outermost = node->m_container.leaveBuild();
            if (node->m_rebuildRequested && !node->m_disposed) {
                node->m_rebuildRequested = false;
                node->markDirty(std::exchange(node->m_requestedReason, RebuildReason::None));
            }
            if (outermost)
                node->m_container.runPendingRebuilds();
        }
    } scope{this};
    runBuild(reason);
}

void NodeBase::markDirty(RebuildReason reason)
{
    if (m_disposed)
        return;
    if (m_building) {
        // A cell it read changed while it was building: build again right after.
        m_rebuildRequested = true;
        m_requestedReason = strongerReason(m_requestedReason, reason);
        return;
    }
    if (m_dirty) {
        m_pendingReason = strongerReason(m_pendingReason, reason);
        return;
    }
    m_dirty = true;
    m_pendingReason = reason;
    ++m_generation; // results of the discarded build are dropped from now on
    m_keepAliveLinks = 0;
    clearDependencies();
    runDisposers();
    m_container.enqueueRebuild(this);
}

void NodeBase::addDependent(NodeBase *dependent, bool futureMode,
                            std::function<bool(const void *, const void *)> filter)
{
    if (m_disposed || dependent->m_disposed)
        return;
    const bool duplicate =
        !filter && std::any_of(m_dependents.begin(), m_dependents.end(), [&](const DependentEdge &e) {
            return e.node == dependent && e.futureMode == futureMode && !e.filter;
        });
    if (!duplicate)
        m_dependents.push_back(
            {dependent, dependent->m_generation, futureMode, std::move(filter), m_settleCount, isSettling()});
    if (std::find(dependent->m_dependencies.begin(), dependent->m_dependencies.end(), this)
        == dependent->m_dependencies.end())
        dependent->m_dependencies.push_back(this);
}

void NodeBase::onDispose(std::function<void()> callback)
{
    if (m_disposed) {
        callback();
        return;
    }
    m_disposers.push_back(std::move(callback));
}

KeepAliveLink NodeBase::keepAlive()
{
    ++m_keepAliveLinks;
    return KeepAliveLink(weak_from_this(), m_generation);
}

void NodeBase::releaseKeepAlive(quint64 generation)
{
    if (m_disposed || generation != m_generation || m_keepAliveLinks == 0)
        return;
    if (--m_keepAliveLinks == 0)
        m_container.scheduleDisposeCheck(this);
}

void NodeBase::recordDependencyError(const std::exception_ptr &error)
{
    m_dependencyErrors.push_back(error);
}

bool NodeBase::isDependencyError(const std::exception_ptr &error) const
{
    return std::find(m_dependencyErrors.begin(), m_dependencyErrors.end(), error) != m_dependencyErrors.end();
}

bool NodeBase::isObserved() const
{
    return m_listeners > 0 || !m_dependents.empty() || m_waiters > 0;
}

bool NodeBase::canAutoDispose() const
{
    return m_def.autoDispose && !isObserved() && m_keepAliveLinks == 0 && !m_building;
}

void NodeBase::adjustListeners(int delta)
{
    if (m_disposed)
        return;
    m_listeners += delta;
    if (m_listeners == 0)
        m_container.scheduleDisposeCheck(this);
}

void NodeBase::adjustWaiters(int delta)
{
    if (m_disposed)
        return;
    m_waiters += delta;
    if (m_waiters == 0)
        m_container.scheduleDisposeCheck(this);
}

void NodeBase::notifyDependents(ChangeKind kind, const void *previous, const void *next)
{
    const auto edges = m_dependents; // marking dirty edits the list
    for (const auto &edge : edges) {
        // A cell awaiting this one's value follows settled values only, and only when they
        // differ: a reload that ends with the same value changes nothing for it.
        if (edge.futureMode) {
            if (kind == ChangeKind::Build || !m_settledChanged)
                continue;
            if (edge.awaitingNext && edge.settleCount + 1 == m_settleCount)
                continue; // it was waiting for exactly this value
        }
        if (edge.filter && !edge.filter(previous, next))
            continue;
        if (edge.node->m_generation != edge.generation)
            continue;
        edge.node->markDirty(RebuildReason::DependencyChanged);
    }
}

void NodeBase::clearDependencies()
{
    const auto dependencies = std::exchange(m_dependencies, {});
    for (NodeBase *dependency : dependencies) {
        std::erase_if(dependency->m_dependents, [this](const DependentEdge &e) { return e.node == this; });
        if (!dependency->m_disposed && !dependency->isObserved())
            m_container.scheduleDisposeCheck(dependency);
    }
}

void NodeBase::runDisposers()
{
    auto disposers = std::exchange(m_disposers, {});
    for (auto &dispose : disposers)
        dispose();
}

void NodeBase::disposeNow()
{
    if (m_disposed)
        return;
    auto self = shared_from_this();
    m_disposed = true;
    ++m_generation;
    m_dirty = false;
    // Cells that watch this one lose the edge; they only exist here during shutdown.
    for (const auto &edge : std::exchange(m_dependents, {}))
        std::erase(edge.node->m_dependencies, this);
    const auto dependencies = std::exchange(m_dependencies, {});
    for (NodeBase *dependency : dependencies) {
        std::erase_if(dependency->m_dependents, [this](const DependentEdge &e) { return e.node == this; });
        m_container.scheduleDisposeCheck(dependency);
    }
    runDisposers();
    onDisposed();
    m_container.forget(this);
}

} // namespace detail

// ---------------------------------------------------------------------------------------------
// Ref

std::shared_ptr<detail::NodeBase> Ref::requireNode() const
{
    auto node = m_node.lock();
    if (!node || node->isDisposed())
        throw StateError(QStringLiteral("A disposed cell was used"));
    return node;
}

std::shared_ptr<detail::NodeBase> Ref::watchNode(const CellBase &cell, bool futureMode,
                                                 std::function<bool(const void *, const void *)> filter) const
{
    auto self = requireNode();
    auto target = m_container->nodeFor(cell);
    if (target == self)
        throw StateError(QStringLiteral("Cell ") + self->name() + QStringLiteral(" watches itself"));
    target->ensureBuilt();
    if (self->generation() == m_generation)
        target->addDependent(self.get(), futureMode, std::move(filter));
    return target;
}

void Ref::invalidate(const CellBase &cell) const
{
    requireNode();
    m_container->invalidate(cell);
}

void Ref::invalidateFamily(const FamilyBase &family) const
{
    requireNode();
    m_container->invalidateFamily(family);
}

void Ref::invalidateSelf() const
{
    auto node = requireNode();
    node->markDirty(detail::RebuildReason::Refresh);
    m_container->runPendingRebuilds();
}

void Ref::onDispose(std::function<void()> callback) const
{
    auto node = m_node.lock();
    if (!node || node->isDisposed() || node->generation() != m_generation) {
        callback(); // that build is already gone
        return;
    }
    node->onDispose(std::move(callback));
}

KeepAliveLink Ref::keepAlive() const
{
    auto node = requireNode();
    if (node->generation() != m_generation)
        return {};
    return node->keepAlive();
}

bool Ref::mounted() const
{
    auto node = m_node.lock();
    return node && !node->isDisposed() && node->generation() == m_generation;
}

Container &Ref::container() const
{
    requireNode();
    return *m_container;
}

std::shared_ptr<Clock> Ref::clock() const
{
    requireNode();
    return m_container->clock();
}

std::unique_ptr<KeepAliveScope> NotifierBase::keepBusy() const
{
    auto node = m_node.lock();
    if (!node || node->isDisposed())
        return std::make_unique<KeepAliveScope>(KeepAliveLink());
    return std::make_unique<KeepAliveScope>(node->keepAlive());
}

bool NotifierBase::mounted() const
{
    auto node = m_node.lock();
    return node && !node->isDisposed();
}

// ---------------------------------------------------------------------------------------------
// Container

Container::Container(std::vector<Override> overrides, std::shared_ptr<Clock> clock)
    : m_context(std::make_unique<QObject>()), m_clock(std::move(clock))
{
    for (auto &o : overrides)
        m_overrides[o.target] = std::move(o.replacement);
}

Container::~Container()
{
    m_shuttingDown = true;
    // Dispose the newest cells first: they are the ones that watch the older ones.
    std::vector<std::shared_ptr<detail::NodeBase>> nodes;
    nodes.reserve(m_nodes.size());
    for (auto &[key, node] : m_nodes)
        nodes.push_back(node);
    std::sort(nodes.begin(), nodes.end(), [](const auto &a, const auto &b) { return a->m_sequence > b->m_sequence; });
    for (auto &node : nodes)
        node->disposeNow();
    m_nodes.clear();
}

std::shared_ptr<detail::NodeBase> Container::nodeFor(const CellBase &cell)
{
    if (m_shuttingDown)
        throw StateError(QStringLiteral("The container is shutting down"));
    const auto key = cell.key();
    if (auto it = m_nodes.find(key); it != m_nodes.end())
        return it->second;
    std::shared_ptr<const detail::DefBase> definition = cell.definition();
    if (auto o = m_overrides.find(key.identity); o != m_overrides.end())
        definition = o->second;
    auto node = definition->createNode(*this, key);
    node->m_defKeeper = definition;
    node->m_sequence = ++m_sequence;
    m_nodes.emplace(key, node);
    if (definition->autoDispose)
        scheduleDisposeCheck(node.get()); // read once and never watched: goes away again
    return node;
}

void Container::invalidate(const CellBase &cell)
{
    if (m_shuttingDown)
        return;
    auto it = m_nodes.find(cell.key());
    if (it == m_nodes.end())
        return;
    auto node = it->second;
    node->markDirty(detail::RebuildReason::Refresh);
    runPendingRebuilds();
}

void Container::invalidateFamily(const FamilyBase &family)
{
    if (m_shuttingDown)
        return;
    std::vector<std::shared_ptr<detail::NodeBase>> members;
    for (auto &[key, node] : m_nodes) {
        if (key.identity == family.identity())
            members.push_back(node);
    }
    for (auto &node : members)
        node->markDirty(detail::RebuildReason::Refresh);
    runPendingRebuilds();
}

bool Container::exists(const CellBase &cell) const
{
    auto it = m_nodes.find(cell.key());
    return it != m_nodes.end() && !it->second->isDisposed();
}

void Container::flush()
{
    runPendingRebuilds();
    sweep();
}

void Container::enqueueRebuild(detail::NodeBase *node)
{
    m_rebuildQueue.push_back(node->weak_from_this());
}

void Container::runPendingRebuilds()
{
    if (m_flushing || m_buildDepth > 0 || m_shuttingDown)
        return;
    m_flushing = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_flushing};
    while (!m_rebuildQueue.empty()) {
        auto node = m_rebuildQueue.front().lock();
        m_rebuildQueue.pop_front();
        if (!node || node->isDisposed() || !node->isDirty())
            continue;
        // Cells nobody observes are rebuilt when they are next read.
        if (!node->isObserved())
            continue;
        node->ensureBuilt();
    }
}

void Container::scheduleDisposeCheck(detail::NodeBase *node)
{
    if (m_shuttingDown)
        return;
    m_disposeCandidates.push_back(node->weak_from_this());
    if (m_sweepPosted || !QCoreApplication::instance())
        return;
    m_sweepPosted = true;
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            m_sweepPosted = false;
            sweep();
        },
        Qt::QueuedConnection);
}

void Container::sweep()
{
    while (!m_disposeCandidates.empty()) {
        auto candidates = std::exchange(m_disposeCandidates, {});
        for (auto &weak : candidates) {
            auto node = weak.lock();
            if (node && !node->isDisposed() && node->canAutoDispose())
                node->disposeNow();
        }
    }
}

void Container::forget(detail::NodeBase *node)
{
    auto it = m_nodes.find(node->key());
    if (it != m_nodes.end() && it->second.get() == node)
        m_nodes.erase(it);
}

} // namespace velmo::state
