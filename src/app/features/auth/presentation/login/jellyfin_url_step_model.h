#pragma once

#include "app/features/auth/domain/models/discovered_server.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QQmlEngine>
#include <QVariantList>

#include <memory>

namespace velmo::auth {

class IServerDiscovery;

// The address step: checks a typed (or discovered) address with the sign-in controller and runs
// the search for servers on the local network, a new one when the step starts and on refresh.
// Results that come after the step is gone are dropped with it.
class JellyfinUrlStepModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool validating READ validating NOTIFY validatingChanged)
    Q_PROPERTY(bool discovering READ discovering NOTIFY discoveryChanged)
    // One map per server found, in order of arrival: {id, name, address}.
    Q_PROPERTY(QVariantList foundServers READ foundServers NOTIFY discoveryChanged)

public:
    explicit JellyfinUrlStepModel(QObject *parent = nullptr);
    ~JellyfinUrlStepModel() override;

    bool validating() const { return m_validating; }
    bool discovering() const { return m_discovering; }
    QVariantList foundServers() const;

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
    QList<DiscoveredServer> m_found;
    std::unique_ptr<IServerDiscovery> m_discovery;
    quint64 m_discoveryGeneration = 0;
};

} // namespace velmo::auth
