/*
 * Feeds the login screen from three watched providers and runs the choice and removal of a source.
 * The configured servers become rows and a status, the sign-in state becomes failure signals, and
 * session problems are passed on as they come. A failed choice shows up twice, as its own result
 * and as a sign-in error, so the choice coroutine and the sign-in watcher share a counter and two
 * remembered texts to report it once.
 */
#include "app/features/auth/presentation/login/login_screen_model.h"

#include "app/core/sources/media_server_providers.h"
#include "app/core/sources/session_provider.h"
#include "app/features/auth/presentation/providers/auth_controller.h"
#include "app/features/auth/presentation/providers/session_notices.h"

#include <QPointer>

#include <utility>

namespace velmo::auth {

LoginScreenModel::LoginScreenModel(QObject *parent) : state::ViewModel(parent) {}

void LoginScreenModel::start()
{
    watch(sources::configuredServersProvider, [this](const state::AsyncValue<QList<sources::MediaServer>> &value) {
        // While the list reloads (a source being added or removed) the last list stays on screen,
        // so the step the user is on is not taken away.
        const auto status = m_status;
        const auto error = m_error;
        // The error is tested before the value, so an error that still carries a list counts as
        // Failed and leaves the rows as they were.
        if (value.isError()) {
            m_status = Failed;
            m_error = value.error()->message();
        } else if (const auto *list = value.value()) {
            m_status = Ready;
            m_error.clear();
            QList<ConfiguredSourceRow> rows;
            for (const auto &server : *list)
                rows.append(ConfiguredSourceRow::of(server));
            m_servers.setRows(rows);
        } else {
            m_status = Loading;
        }
        if (status != m_status || error != m_error)
            Q_EMIT serversStatusChanged();
    });
    watch(authControllerProvider, [this](const AuthState &value) { onSignInState(value); });
    watch(sources::sessionProblemProvider,
          [this](const state::AsyncValue<std::optional<sources::SessionProblem>> &value) {
              const auto *problem = value.value();
              // Nothing is reported while the problem is being worked out again, even if an
              // earlier one is still carried.
              if (value.isLoading() || !problem || !problem->has_value())
                  return;
              Q_EMIT sessionProblem((*problem)->message, (*problem)->serverUrl);
          });
}

void LoginScreenModel::onSignInState(const AuthState &value)
{
    // Only changes count: a failure that was there before the screen opened is not reported.
    const bool first = !m_seenAuthState;
    m_seenAuthState = true;
    if (first)
        return;
    // A data state ends the wait for an echo, so a later failure with the same text is reported.
    if (value.form() == AuthState::Form::Data)
        m_toldFailure.reset();
    if (!value.isError() || value.isLoading())
        return;
    const auto message = value.error()->message();
    if (m_choicesRunning > 0) {
        m_heldSignInFailure = message;
        return;
    }
    // This is the echo of a failure chooseFailed() already told. It is swallowed once, and a
    // second one with the same text is reported.
    if (m_toldFailure == message) {
        m_toldFailure.reset();
        return;
    }
    Q_EMIT signInFailed(message);
}

bool LoginScreenModel::tellSessionProblem(const QString &message)
{
    return container() && container()->read(sessionNoticesProvider.notifier())->markTold(message);
}

void LoginScreenModel::chooseServer(const QString &id)
{
    if (!container())
        return;
    m_toldFailure.reset();
    runChoose(id);
}

void LoginScreenModel::removeServer(const QString &id)
{
    if (!container())
        return;
    runRemove(id);
}

QCoro::Task<> LoginScreenModel::runChoose(QString id)
{
    QPointer<LoginScreenModel> self(this);
    auto active = container()->read(sources::activeServerIdProvider.notifier());
    ++m_choicesRunning;
    const auto chosen = co_await active->setActiveId(id);
    if (!self)
        co_return;
    --m_choicesRunning;
    if (!chosen) {
        // The text form is what the sign-in state gives as its message, so the two can be
        // compared. The signal takes the plain message.
        const auto told = chosen.error().toString();
        if (m_heldSignInFailure == told)
            m_heldSignInFailure.reset();
        m_toldFailure = told;
        // A handler of this signal may destroy the model, so the pointer is tested again below.
        Q_EMIT chooseFailed(chosen.error().message());
    }
    // The last choice to end tells what came meanwhile and was not its own failure.
    if (self && m_choicesRunning == 0 && m_heldSignInFailure)
        Q_EMIT signInFailed(*std::exchange(m_heldSignInFailure, std::nullopt));
}

QCoro::Task<> LoginScreenModel::runRemove(QString id)
{
    QPointer<LoginScreenModel> self(this);
    auto servers = container()->read(sources::configuredServersProvider.notifier());
    const auto removed = co_await servers->removeServer(id);
    // Success is silent, since rows are set only by the watch in start().
    if (!self || removed)
        co_return;
    Q_EMIT removeFailed(removed.error().message());
}

} // namespace velmo::auth
