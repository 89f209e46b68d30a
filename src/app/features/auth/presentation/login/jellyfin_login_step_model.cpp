#include "app/features/auth/presentation/login/jellyfin_login_step_model.h"

#include "app/features/auth/presentation/providers/auth_controller.h"

#include <QPointer>

#include <optional>

namespace velmo::auth {

namespace {
// What a check answers while the code waits for its approval.
} // namespace

QString formatQuickConnectCode(const QString &code)
{
    if (code.size() != 6)
        return code;
    return code.left(3) + QLatin1Char('-') + code.right(3);
}

JellyfinLoginStepModel::JellyfinLoginStepModel(QObject *parent) : state::ViewModel(parent) {}

// Dropping the poll timer here ends polling when the step goes away.
JellyfinLoginStepModel::~JellyfinLoginStepModel() = default;

void JellyfinLoginStepModel::setServerUrl(const QString &url)
{
    if (url == m_serverUrl)
        return;
    m_serverUrl = url;
    Q_EMIT serverUrlChanged();
}

void JellyfinLoginStepModel::start()
{
    watch(authControllerProvider, [this](const AuthState &value) {
        if (value.isLoading() == m_signingIn)
            return;
        m_signingIn = value.isLoading();
        Q_EMIT signingInChanged();
    });
}

void JellyfinLoginStepModel::login(const QString &username, const QString &password)
{
    if (!container())
        return;
    auto controller = container()->read(authControllerProvider.notifier());
    controller->login(m_serverUrl, username.trimmed(), password);
}

void JellyfinLoginStepModel::startQuickConnect()
{
    if (!container() || m_quickConnecting)
        return;
    m_quickConnecting = true;
    Q_EMIT quickConnectChanged();
    runStart(++m_session);
}

QCoro::Task<> JellyfinLoginStepModel::runStart(quint64 session)
{
    QPointer<JellyfinLoginStepModel> self(this);
    auto controller = container()->read(authControllerProvider.notifier());
    const auto result = co_await controller->initiateQuickConnect(m_serverUrl);
    if (!self || session != m_session)
        co_return;
    if (!result) {
        m_quickConnecting = false;
        Q_EMIT quickConnectChanged();
        Q_EMIT quickConnectFailed(result.error().message());
        co_return;
    }
    m_code = result->code;
    m_secret = result->secret;
    // The first check comes one interval after the code is shown.
    m_poll = container()->clock()->startTimer(
        pollInterval,
        [self] {
            if (self)
                self->tick();
        },
        true);
    Q_EMIT quickConnectChanged();
    Q_EMIT quickConnectStarted();
}

void JellyfinLoginStepModel::tick()
{
    if (m_secret.isEmpty()) {
        m_poll.reset();
        Q_EMIT quickConnectChanged();
        return;
    }
    // A slow server: the check still waiting for its answer is not joined by another one.
    if (m_checkInFlight)
        return;
    m_checkInFlight = true;
    Q_EMIT quickConnectChanged();
    runCheck(m_session);
}

QCoro::Task<> JellyfinLoginStepModel::runCheck(quint64 session)
{
    QPointer<JellyfinLoginStepModel> self(this);
    auto controller = container()->read(authControllerProvider.notifier());
    const auto result = co_await controller->checkQuickConnect(m_serverUrl, m_secret);
    if (!self)
        co_return;
    if (session != m_session)
        co_return; // cancelled meanwhile; the clean-up already cleared the flag
    m_checkInFlight = false;
    // Not approved yet, or a check that failed on its way (a server error, a dropped connection):
    // the next tick asks again. Only a failure that the next checks would repeat ends polling:
    // an approved code whose source cannot be stored, which the controller puts into the sign-in
    // state and the login screen reports.
    if (!result && !signInStateCarries(result.error())) {
        Q_EMIT quickConnectChanged();
        co_return;
    }
    cleanup();
    Q_EMIT quickConnectEnded();
}

// A failure that the controller has also put into the sign-in state is reported by the login
// screen already.
bool JellyfinLoginStepModel::signInStateCarries(const Failure &failure) const
{
    const auto state = container()->read(authControllerProvider);
    return state.isError() && !state.isLoading() && state.error()->message() == failure.toString();
}

void JellyfinLoginStepModel::cancelQuickConnect()
{
    cleanup();
}

void JellyfinLoginStepModel::cleanup()
{
    m_poll.reset();
    ++m_session;
    m_checkInFlight = false;
    m_quickConnecting = false;
    m_code.clear();
    m_secret.clear();
    Q_EMIT quickConnectChanged();
}

} // namespace velmo::auth
