/*
 * Backs the address step by turning coroutine calls on the sign-in controller into signals and
 * property changes. A validation runs from the typed text to one outcome signal. A discovery
 * obtains a search object, connects it, starts it and owns it while it fills the found list, and a
 * generation counter ties each pending request to the latest start.
 */
#include "app/features/auth/presentation/login/jellyfin_url_step_model.h"

#include "app/features/auth/data/discovery/server_discovery.h"
#include "app/features/auth/presentation/providers/auth_controller.h"

#include <QPointer>

namespace velmo::auth {

JellyfinUrlStepModel::JellyfinUrlStepModel(QObject *parent) : state::ViewModel(parent) {}

JellyfinUrlStepModel::~JellyfinUrlStepModel() = default;

void JellyfinUrlStepModel::start()
{
    // One turn of the event loop later: the step around this model is still being created now,
    // and Qt Quick layouts that change while their component is incomplete are not laid out again.
    QMetaObject::invokeMethod(this, &JellyfinUrlStepModel::startDiscovery, Qt::QueuedConnection);
}

void JellyfinUrlStepModel::validate(const QString &text)
{
    const auto address = text.trimmed();
    if (address.isEmpty()) {
        Q_EMIT emptyAddress();
        return;
    }
    if (!container())
        return;
    m_validating = true;
    Q_EMIT validatingChanged();
    runValidation(address);
}

QCoro::Task<> JellyfinUrlStepModel::runValidation(QString address)
{
    // The model can be destroyed while the controller is awaited, so no member is touched after
    // the wait until this pointer is tested.
    QPointer<JellyfinUrlStepModel> self(this);
    auto controller = container()->read(authControllerProvider.notifier());
    const auto result = co_await controller->resolveAndValidateServer(address);
    if (!self)
        co_return;
    m_validating = false;
    Q_EMIT validatingChanged();
    if (!result) {
        Q_EMIT validationFailed(result.error().message());
        co_return;
    }
    Q_EMIT validated(*result);
}

void JellyfinUrlStepModel::startDiscovery()
{
    if (!container())
        return;
    // The old search goes before the list is cleared, so it cannot add to the new one.
    m_discovery.reset();
    m_found.clear();
    m_discovering = true;
    Q_EMIT discoveryChanged();
    runDiscovery(++m_discoveryGeneration);
}

QCoro::Task<> JellyfinUrlStepModel::runDiscovery(quint64 generation)
{
    QPointer<JellyfinUrlStepModel> self(this);
    auto controller = container()->read(authControllerProvider.notifier());
    auto search = co_await controller->discoverServers();
    // A second start during the wait raises the counter: request 1 then resumes to find 2 and
    // drops its search.
    if (!self || generation != m_discoveryGeneration)
        co_return;
    if (!search) {
        discoveryEnded();
        co_return;
    }
    m_discovery = std::move(search);
    // Both signals are connected before start(), so a report made during that call is not lost.
    connect(m_discovery.get(), &IServerDiscovery::serverFound, this, &JellyfinUrlStepModel::addServer);
    connect(m_discovery.get(), &IServerDiscovery::finished, this, &JellyfinUrlStepModel::discoveryEnded);
    m_discovery->start();
}

void JellyfinUrlStepModel::addServer(const DiscoveredServer &server)
{
    m_found.add(server);
}

void JellyfinUrlStepModel::discoveryEnded()
{
    m_discovering = false;
    Q_EMIT discoveryChanged();
}

} // namespace velmo::auth
