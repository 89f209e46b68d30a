#pragma once

#include "app/features/auth/presentation/login/discovered_servers_model.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>

#include <memory>

namespace velmo::auth {

class IServerDiscovery;

// The address step: checks a typed (or discovered) address with the sign-in controller and runs
// the search for servers on the local network, a new one when the step starts and on refresh.
// Results that come after the step is gone are dropped with it.
class JellyfinUrlStepModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool validating READ validating NOTIFY validatingChanged)
    Q_PROPERTY(bool discovering READ discovering NOTIFY discoveryChanged)
    // The servers the current search found, in order of arrival (roles serverId, name, address).
    Q_PROPERTY(velmo::auth::DiscoveredServersModel *foundServers READ foundServers CONSTANT)

public:
    explicit JellyfinUrlStepModel(QObject *parent = nullptr);
    ~JellyfinUrlStepModel() override;

    bool validating() const { return m_validating; }
    bool discovering() const { return m_discovering; }
    DiscoveredServersModel *foundServers() { return &m_found; }

    // Checks the address (blanks around it removed): emptyAddress(), validationFailed(message)
    // or validated(address that answered).
    Q_INVOKABLE void validate(const QString &text);
    // Starts a new search, dropping the previous one and what it found.
    Q_INVOKABLE void startDiscovery();

Q_SIGNALS:
    void validatingChanged();
    void discoveryChanged();
    void emptyAddress();
    void validationFailed(const QString &message);
    void validated(const QString &address);

protected:
    void start() override;

private:
    QCoro::Task<> runValidation(QString address);
    QCoro::Task<> runDiscovery(quint64 generation);
    void addServer(const DiscoveredServer &server);
    void discoveryEnded();

    bool m_validating = false;
    bool m_discovering = false;
    DiscoveredServersModel m_found{this};
    std::unique_ptr<IServerDiscovery> m_discovery;
    quint64 m_discoveryGeneration = 0;
};

} // namespace velmo::auth
