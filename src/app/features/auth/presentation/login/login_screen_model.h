#pragma once

#include "platform/state/view_model.h"

#include <QQmlEngine>
#include <QVariantList>

namespace velmo::auth {

// The login screen's view of the source registry and of the sign-in state: the configured
// sources for the list step, choosing and removing one, and every sign-in failure as it happens.
class LoginScreenModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Status serversStatus READ serversStatus NOTIFY serversChanged)
    // One map per source, in stored order: {id, name, url, typeLabel} (typeLabel: "JELLYFIN", "SFTP", ...).
    Q_PROPERTY(QVariantList servers READ servers NOTIFY serversChanged)
    // The text form of the registry's error while serversStatus is Failed.
    Q_PROPERTY(QString serversError READ serversError NOTIFY serversChanged)

public:
    enum Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    explicit LoginScreenModel(QObject *parent = nullptr);

    Status serversStatus() const { return m_status; }
    QVariantList servers() const { return m_servers; }
    QString serversError() const { return m_error; }

    // Makes the source active; the router leaves the login screen once the sign-in state follows.
    Q_INVOKABLE void chooseServer(const QString &id);
    // Removes the source and its secret from the registry.
    Q_INVOKABLE void removeServer(const QString &id);

Q_SIGNALS:
    void serversChanged();
    // The sign-in state turned into an error (a failed password sign-in or a failed addition of a
    // file share); `message` is the error's text form, "Failure(message: ..., error: ...)".
    void signInFailed(const QString &message);

protected:
    void start() override;

private:
    Status m_status = Loading;
    QVariantList m_servers;
    QString m_error;
    bool m_seenAuthState = false;
};

} // namespace velmo::auth
