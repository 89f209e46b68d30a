#pragma once

#include "platform/result/failure.h"
#include "platform/state/view_model.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>

#include <chrono>
#include <memory>

namespace velmo::auth {

// The code as shown to the user: a code of exactly 6 characters as "ABC-DEF", any other as it is.
QString formatQuickConnectCode(const QString &code);

// The Jellyfin sign-in step: password sign-in and Quick Connect at the validated address.
//
// Quick Connect: startQuickConnect() asks the server for a code; on success the code is kept,
// quickConnectStarted() tells the screen to open its dialog, and the state of the code is checked
// every 3 s (the container's clock) until it is approved, a check fails for another reason than
// "not approved yet", cancelQuickConnect() is called or the step goes away. One check runs at a
// time: a tick that finds the previous check still waiting skips its turn. An answer that comes
// after a cancel, or after the step is gone, is dropped.
class JellyfinLoginStepModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString serverUrl READ serverUrl WRITE setServerUrl NOTIFY serverUrlChanged)
    // The sign-in state is loading (a password sign-in runs).
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    // From the start of Quick Connect until it ends (approved, cancelled or failed to start).
    Q_PROPERTY(bool quickConnecting READ quickConnecting NOTIFY quickConnectChanged)
    Q_PROPERTY(QString code READ code NOTIFY quickConnectChanged)
    Q_PROPERTY(QString displayCode READ displayCode NOTIFY quickConnectChanged)
    // Whether the state of the code is being polled.
    Q_PROPERTY(bool polling READ polling NOTIFY quickConnectChanged)
    // A check of the code's state is waiting for its answer.
    Q_PROPERTY(bool checking READ checking NOTIFY quickConnectChanged)

public:
    static constexpr std::chrono::milliseconds pollInterval{3000};

    explicit JellyfinLoginStepModel(QObject *parent = nullptr);
    ~JellyfinLoginStepModel() override;

    QString serverUrl() const { return m_serverUrl; }
    void setServerUrl(const QString &url);
    bool signingIn() const { return m_signingIn; }
    bool quickConnecting() const { return m_quickConnecting; }
    QString code() const { return m_code; }
    QString displayCode() const { return formatQuickConnectCode(m_code); }
    bool polling() const { return static_cast<bool>(m_poll); }
    bool checking() const { return m_checkInFlight; }

    // Signs in with the user name (blanks around it removed) and the password as typed; the
    // outcome shows in the sign-in state.
    Q_INVOKABLE void login(const QString &username, const QString &password);
    Q_INVOKABLE void startQuickConnect();
    // Stops polling at once and forgets the code.
    Q_INVOKABLE void cancelQuickConnect();

Q_SIGNALS:
    void serverUrlChanged();
    void signingInChanged();
    void quickConnectChanged();
    // A code is there: show it.
    void quickConnectStarted();
    // Quick Connect could not start; `message` is the failure's message.
    void quickConnectFailed(const QString &message);
    // Polling is over: the code was approved and the sign-in went through, or the approved code's
    // source could not be stored (the sign-in state carries that failure; the login screen tells it).
    void quickConnectEnded();

protected:
    void start() override;

private:
    QCoro::Task<> runStart(quint64 session);
    QCoro::Task<> runCheck(quint64 session);
    void tick();
    void cleanup();
    bool signInStateCarries(const Failure &failure) const;

    QString m_serverUrl;
    bool m_signingIn = false;
    bool m_quickConnecting = false;
    QString m_code;
    QString m_secret;
    std::unique_ptr<TimerHandle> m_poll;
    bool m_checkInFlight = false;
    // Moves on at every start and clean-up, so that late answers of an earlier session are dropped.
    quint64 m_session = 0;
};

} // namespace velmo::auth
