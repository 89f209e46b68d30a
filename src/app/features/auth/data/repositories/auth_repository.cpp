#include "app/features/auth/data/repositories/auth_repository.h"

#include "app/core/sources/jellyfin_client_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/sources/source_bound_cells.h"
#include "app/jellyfin_api/jellyfin_exception.h"

namespace velmo::auth {

namespace {

// A JellyfinException keeps its own message; anything else gets the operation's fallback text.
Failure failureFrom(std::exception_ptr error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const jellyfin::JellyfinException &e) {
        return Failure(e.message(), error);
    } catch (...) {
    }
    return Failure(fallback, error);
}

} // namespace

QString withoutTrailingSlash(const QString &url)
{
    return url.endsWith(QLatin1Char('/')) ? url.chopped(1) : url;
}

AuthRepository::AuthRepository(std::shared_ptr<jellyfin::JellyfinClient> client,
                               std::shared_ptr<storage::PreferenceStore> store, std::shared_ptr<Clock> clock,
                               DiscoveryOptions discovery)
    : m_client(std::move(client)), m_store(std::move(store)), m_clock(std::move(clock)), m_discovery(std::move(discovery))
{
}

std::unique_ptr<IServerDiscovery> AuthRepository::discoverServers()
{
    return std::make_unique<ServerDiscovery>(m_clock, m_discovery);
}

QCoro::Task<Result<bool>> AuthRepository::validateServer(QString url)
{
    const auto client = m_client;
    try {
        client->connect(withoutTrailingSlash(url));
        const auto info = co_await client->system().publicInfo();
        co_return info.id.has_value();
    } catch (...) {
        co_return std::unexpected(failureFrom(std::current_exception(), QStringLiteral("Error inesperado al validar el servidor")));
    }
}

QCoro::Task<> AuthRepository::rememberSignIn(QString url, QString userId)
{
    const auto store = m_store;
    co_await store->setString(sources::keys::authUserId, userId);
    co_await store->setString(sources::keys::authServerUrl, url);
}

QCoro::Task<Result<sources::AuthResponse>> AuthRepository::login(QString serverUrl, QString username, QString password)
{
    const auto client = m_client;
    const auto address = withoutTrailingSlash(serverUrl);
    std::optional<jellyfin::JellyfinAuthResult> result;
    std::exception_ptr error;
    try {
        client->connect(address);
        result = co_await client->user().authenticateByName(username, password);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const jellyfin::JellyfinException &e) {
            if (e.isAuthError())
                co_return std::unexpected(Failure(QStringLiteral("Invalid username or password")));
            co_return std::unexpected(Failure(e.message(), error));
        } catch (...) {
            co_return std::unexpected(Failure(QStringLiteral("Unexpected error"), error));
        }
    }
    client->setSession(result->accessToken, result->user.id);
    co_await rememberSignIn(address, result->user.id);
    co_return sources::authResponseFromClient(*result);
}

QCoro::Task<Result<QuickConnectResult>> AuthRepository::initiateQuickConnect(QString url)
{
    const auto client = m_client;
    try {
        client->connect(withoutTrailingSlash(url));
        const bool enabled = co_await client->quickConnect().enabled();
        if (!enabled)
            co_return std::unexpected(Failure(QStringLiteral("Quick Connect no está habilitado en este servidor")));
        const auto state = co_await client->quickConnect().initiate();
        co_return QuickConnectResult{state.code, state.secret};
    } catch (...) {
        co_return std::unexpected(failureFrom(std::current_exception(), QStringLiteral("Error inesperado al iniciar Conexión Rápida")));
    }
}

QCoro::Task<Result<sources::AuthResponse>> AuthRepository::checkQuickConnect(QString url, QString secret)
{
    const auto client = m_client;
    const auto address = withoutTrailingSlash(url);
    try {
        client->connect(address);
        const auto state = co_await client->quickConnect().state(secret);
        if (!state.authenticated)
            co_return std::unexpected(Failure(QStringLiteral("Autenticación pendiente")));
        const auto result = co_await client->user().authenticateWithQuickConnect(secret);
        client->setSession(result.accessToken, result.user.id);
        co_await rememberSignIn(address, result.user.id);
        co_return sources::authResponseFromClient(result);
    } catch (...) {
        co_return std::unexpected(failureFrom(std::current_exception(), QStringLiteral("Error inesperado al comprobar Conexión Rápida")));
    }
}

namespace {

QCoro::Task<std::shared_ptr<IAuthRepository>> buildAuthRepository(state::Ref ref)
{
    const auto client = co_await ref.watchFuture(sources::jellyfinClientProvider);
    const auto store = co_await ref.watchFuture(core::sharedPreferencesProvider);
    co_return std::make_shared<AuthRepository>(client, store, ref.clock(), ref.watch(discoveryOptionsProvider));
}

const bool registered = [] {
    sources::registerSourceBoundCell(40, [](state::Container &c) { c.invalidate(authRepositoryProvider); });
    return true;
}();

} // namespace

const state::Provider<DiscoveryOptions> discoveryOptionsProvider =
    state::provider<DiscoveryOptions>(QStringLiteral("discoveryOptionsProvider"), [](state::Ref &) { return DiscoveryOptions{}; });

const state::FutureProvider<std::shared_ptr<IAuthRepository>> authRepositoryProvider =
    state::futureProvider<std::shared_ptr<IAuthRepository>>(QStringLiteral("authRepositoryProvider"), &buildAuthRepository)
        .autoDispose();

} // namespace velmo::auth
