#include "app/features/auth/presentation/login/login_screen_model.h"

#include "app/features/auth/presentation/providers/auth_controller.h"
#include "app/core/sources/media_server_providers.h"

#include <QVariantMap>

namespace velmo::auth {

LoginScreenModel::LoginScreenModel(QObject *parent) : state::ViewModel(parent) {}

void LoginScreenModel::start()
{
    watch(sources::configuredServersProvider, [this](const state::AsyncValue<QList<sources::MediaServer>> &value) {
        // While the list reloads (a source being added or removed) the last list stays on screen,
        // so the step the user is on is not taken away.
        if (value.isError()) {
            m_status = Failed;
            m_error = value.error()->message();
        } else if (const auto *list = value.value()) {
            m_status = Ready;
            m_error.clear();
            QVariantList servers;
            for (const auto &server : *list) {
                servers.append(QVariantMap{{QStringLiteral("id"), server.id},
                                           {QStringLiteral("name"), server.name},
                                           {QStringLiteral("url"), server.url},
                                           {QStringLiteral("typeLabel"), sources::serverTypeName(server.type).toUpper()}});
            }
            m_servers = servers;
        } else {
            m_status = Loading;
        }
        Q_EMIT serversChanged();
    });
    watch(authControllerProvider, [this](const AuthState &value) {
        // Only changes count: a failure that was there before the screen opened is not reported.
        const bool first = !m_seenAuthState;
        m_seenAuthState = true;
        if (first)
            return;
        if (value.isError() && !value.isLoading())
            Q_EMIT signInFailed(value.error()->message());
    });
}

void LoginScreenModel::chooseServer(const QString &id)
{
    if (!container())
        return;
    auto active = container()->read(sources::activeServerIdProvider.notifier());
    active->setActiveId(id);
}

void LoginScreenModel::removeServer(const QString &id)
{
    if (!container())
        return;
    auto servers = container()->read(sources::configuredServersProvider.notifier());
    servers->removeServer(id);
}

} // namespace velmo::auth
