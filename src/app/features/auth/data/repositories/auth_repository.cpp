/*
 * Signs in to a Jellyfin server by password or Quick Connect, checks whether an address answers,
 * and hands out searches for servers on the local network. Each network operation makes its
 * client, awaits the server's answers and turns an exception from those calls into a Failure, so
 * the caller looks at a Result. Both ways of signing in run the raw answer through the same
 * completeness check before converting it. Quick Connect takes two operations, and the caller has
 * to bring the secret from the first one to the second, since the repository keeps no state
 * between them.
 */
#include "app/features/auth/data/repositories/auth_repository.h"

#include "app/jellyfin_api/jellyfin_exception.h"

namespace velmo::auth {

namespace {

// A JellyfinException keeps its own message; anything else gets the operation's fallback text.
Failure failureFrom(std::exception_ptr error, const QString &fallback)
{
    // Rethrowing is how the type behind an exception_ptr is found out. `error` must not be null,
    // since rethrowing a null pointer is undefined behaviour. The empty handler lets other types
    // fall through to the fallback.
    try {
        std::rethrow_exception(error);
    } catch (const jellyfin::JellyfinException &e) {
        return Failure(e.message(), error);
    } catch (...) {
    }
    return Failure(fallback, error);
}

bool isNonEmptyText(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return false;
    const auto found = object.find(key);
    // The type test has to come before get_ref, which throws when the value is not a string.
    return found != object.end() && found->is_string() && !found->get_ref<const std::string &>().empty();
}

// A session needs a token and a user id, both texts as the server sends them (the lenient reader
// would turn a number into one): a source stored without them could never make a request.
std::optional<Failure> incompleteAnswer(const jellyfin::JellyfinAuthResult &result)
{
    const auto &raw = *result.raw;
    const auto user = raw.is_object() ? raw.find("User") : raw.end();
    // The order of the tests matters: `user` may be dereferenced only once it is known not to be
    // end(). An answer such as {"AccessToken": "t", "User": {"Id": 7}} is refused, because the id
    // is a number.
    if (!isNonEmptyText(raw, "AccessToken") || !raw.is_object() || user == raw.end() || !isNonEmptyText(*user, "Id"))
        return Failure(QStringLiteral("El servidor aceptó el inicio de sesión pero no envió un token de acceso o un "
                                      "usuario válido; no se ha guardado nada"));
    return std::nullopt;
}

} // namespace

// Takes off one slash at most: "a//" becomes "a/", and a text without a slash at its end comes
// back unchanged.
QString withoutTrailingSlash(const QString &url)
{
    return url.endsWith(QLatin1Char('/')) ? url.chopped(1) : url;
}

AuthRepository::AuthRepository(std::shared_ptr<const sources::JellyfinClientFactory> clients,
                               std::shared_ptr<Clock> clock, DiscoveryOptions discovery)
    : m_clients(std::move(clients)), m_clock(std::move(clock)), m_discovery(std::move(discovery))
{}

std::shared_ptr<jellyfin::JellyfinClient> AuthRepository::clientFor(const QString &url) const
{
    return m_clients->make(withoutTrailingSlash(url));
}

std::unique_ptr<IServerDiscovery> AuthRepository::discoverServers()
{
    // Each call makes a separate search that the caller owns; searches from one repository share
    // its clock.
    return std::make_unique<ServerDiscovery>(m_clock, m_discovery);
}

// The texts are taken by value here and in the other coroutines: a reference could dangle once the
// coroutine has suspended and the caller has moved on.
QCoro::Task<Result<bool>> AuthRepository::validateServer(QString url)
{
    const auto client = clientFor(url);
    try {
        const auto info = co_await client->system().publicInfo();
        // There are two negative outcomes: an answer without an id gives the value false, while a
        // call that throws gives a Failure.
        co_return info.id.has_value();
    } catch (...) {
        co_return std::unexpected(
            failureFrom(std::current_exception(), QStringLiteral("Error inesperado al validar el servidor")));
    }
}

QCoro::Task<Result<sources::AuthResponse>> AuthRepository::login(QString serverUrl, QString username, QString password)
{
    const auto client = clientFor(serverUrl);
    std::optional<jellyfin::JellyfinAuthResult> result;
    std::exception_ptr error;
    try {
        result = co_await client->user().authenticateByName(username, password);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const jellyfin::JellyfinException &e) {
            // Rejected credentials get a fixed text, and the exception is not attached. The other
            // failures carry it along.
            if (e.isAuthError())
                co_return std::unexpected(Failure(QStringLiteral("Invalid username or password")));
            co_return std::unexpected(Failure(e.message(), error));
        } catch (...) {
            co_return std::unexpected(Failure(QStringLiteral("Unexpected error"), error));
        }
    }
    // `result` holds a value here: the await either assigned it or threw, and the branch above has
    // returned for every throw.
    if (auto incomplete = incompleteAnswer(*result))
        co_return std::unexpected(*incomplete);
    co_return sources::authResponseFromClient(*result);
}

QCoro::Task<Result<QuickConnectResult>> AuthRepository::initiateQuickConnect(QString url)
{
    const auto client = clientFor(url);
    try {
        // Asked before initiate(), so that a server with Quick Connect switched off gets its own
        // message and no code is requested.
        const bool enabled = co_await client->quickConnect().enabled();
        if (!enabled)
            co_return std::unexpected(Failure(QStringLiteral("Quick Connect no está habilitado en este servidor")));
        const auto state = co_await client->quickConnect().initiate();
        co_return QuickConnectResult{state.code, state.secret};
    } catch (...) {
        co_return std::unexpected(
            failureFrom(std::current_exception(), QStringLiteral("Error inesperado al iniciar Conexión Rápida")));
    }
}

QCoro::Task<Result<sources::AuthResponse>> AuthRepository::checkQuickConnect(QString url, QString secret)
{
    const auto client = clientFor(url);
    try {
        const auto state = co_await client->quickConnect().state(secret);
        // Waiting for approval is reported as a Failure as well, so a caller that polls must not
        // take every Failure as the end.
        if (!state.authenticated)
            co_return std::unexpected(Failure(QStringLiteral("Autenticación pendiente")));
        // The secret is exchanged for a session only after the server has reported the code as
        // approved.
        const auto result = co_await client->user().authenticateWithQuickConnect(secret);
        if (auto incomplete = incompleteAnswer(result))
            co_return std::unexpected(*incomplete);
        co_return sources::authResponseFromClient(result);
    } catch (...) {
        co_return std::unexpected(
            failureFrom(std::current_exception(), QStringLiteral("Error inesperado al comprobar Conexión Rápida")));
    }
}

namespace {

// `ref` is a by-value parameter, so it lives in the coroutine's frame and can still be used after
// the await.
QCoro::Task<std::shared_ptr<IAuthRepository>> buildAuthRepository(state::Ref ref)
{
    const auto clients = co_await ref.watchFuture(sources::jellyfinClientFactoryProvider);
    co_return std::make_shared<AuthRepository>(clients, ref.clock(), ref.watch(discoveryOptionsProvider));
}

} // namespace

const state::Provider<DiscoveryOptions> discoveryOptionsProvider = state::provider<DiscoveryOptions>(
    QStringLiteral("discoveryOptionsProvider"), [](state::Ref &) { return DiscoveryOptions{}; });

const state::FutureProvider<std::shared_ptr<IAuthRepository>> authRepositoryProvider =
    state::futureProvider<std::shared_ptr<IAuthRepository>>(QStringLiteral("authRepositoryProvider"),
                                                            &buildAuthRepository)
        .autoDispose();

} // namespace velmo::auth
