#pragma once

#include "app/core/sources/models/auth_response.h"
#include "app/shared/widgets/configured_sources_model.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>

#include <optional>

namespace velmo::auth {

// The login screen's view of the source registry and of the sign-in state: the configured
// sources for the list step, choosing and removing one, and every sign-in failure as it happens.
class LoginScreenModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Status serversStatus READ serversStatus NOTIFY serversStatusChanged)
    // The configured sources in stored order (roles serverId, name, url, typeLabel).
    Q_PROPERTY(velmo::ConfiguredSourcesModel *servers READ servers CONSTANT)
    // The text form of the registry's error while serversStatus is Failed.
    Q_PROPERTY(QString serversError READ serversError NOTIFY serversStatusChanged)

public:
    enum Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    explicit LoginScreenModel(QObject *parent = nullptr);

    Status serversStatus() const { return m_status; }
    ConfiguredSourcesModel *servers() { return &m_servers; }
    QString serversError() const { return m_error; }

    // Makes the source active; the router leaves the login screen once the sign-in state
    // follows. A failed write gives chooseFailed().
    Q_INVOKABLE void chooseServer(const QString &id);
    // Removes the source and its secret from the registry. A failed write gives removeFailed()
    // and leaves the list as it is stored.
    Q_INVOKABLE void removeServer(const QString &id);
    // True the first time in the run that the screen tells this session problem. A screen on
    // its way out (replaced while the problem came) does not ask, so the one that stays tells it.
    Q_INVOKABLE bool tellSessionProblem(const QString &message);

Q_SIGNALS:
    void serversStatusChanged();
    // The sign-in state turned into an error (a failed password sign-in or a failed addition of a
    // file share); `message` is the error's text form, "Failure(message: ..., error: ...)".
    void signInFailed(const QString &message);
    // `message` is the failure's message.
    void chooseFailed(const QString &message);
    void removeFailed(const QString &message);
    // The active source is configured but cannot be used (its saved sign-in was lost, or its
    // server refused it): `message` says so in plain words; `serverUrl` is where the sign-in can
    // be renewed. The screen tells it once per run (tellSessionProblem).
    void sessionProblem(const QString &message, const QString &serverUrl);

protected:
    void start() override;

private:
    QCoro::Task<> runChoose(QString id);
    QCoro::Task<> runRemove(QString id);
    void onSignInState(const state::AsyncValue<std::optional<sources::AuthResponse>> &value);

    Status m_status = Loading;
    ConfiguredSourcesModel m_servers{this};
    QString m_error;
    bool m_seenAuthState = false;
    // A failed choice also turns the sign-in state into an error with the same failure, while
    // the choice runs or after it; the failure is told once, by chooseFailed(). Sign-in failures
    // that come while a choice runs wait for its outcome; the text form of the failure a choice
    // told waits for its echo.
    int m_choicesRunning = 0;
    std::optional<QString> m_heldSignInFailure;
    std::optional<QString> m_toldFailure;
};

} // namespace velmo::auth
