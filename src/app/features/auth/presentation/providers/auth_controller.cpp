/*
 * Carries out the sign-in actions of the login screens: password, Quick Connect, adding a file
 * share, signing out, checking an address and searching for servers. The sign-ins share one path:
 * get an answer or a form, turn it into a source, add that source to the registry, make it active,
 * and only then publish the signed-in state. Exceptions raised while the repository is made become
 * Failures. Actions that change the state put it into reloading first and leave it as data, an
 * error or, for a failed sign-out, what it was before.
 */
#include "app/features/auth/presentation/providers/auth_controller.h"

#include "app/core/sources/media_server_providers.h"
#include "app/core/sources/session_provider.h"
#include "app/features/auth/data/repositories/auth_repository.h"
#include "platform/logging/log_category.h"

#include <QRegularExpression>

namespace velmo::auth {

namespace {

const LogCategory kLog{QStringLiteral("AuthController")};

bool hasScheme(const QString &url)
{
    return url.startsWith(QStringLiteral("http://")) || url.startsWith(QStringLiteral("https://"));
}

// "ftp://host", "sftp://host"...: an address of another kind of server, which must not be read as
// a host named "ftp".
std::optional<Failure> foreignScheme(const QString &url)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const auto match = scheme.match(url);
    if (!match.hasMatch() || hasScheme(url))
        return std::nullopt;
    return Failure(QStringLiteral("«") + match.captured(1)
                   + QStringLiteral("://» no es una dirección de Jellyfin: "
                                    "un servidor Jellyfin se abre con http:// o https://"));
}

DateTime now()
{
    return DateTime::fromTimePoint(std::chrono::system_clock::now(), DateTime::Zone::Local);
}

} // namespace

sources::MediaServer jellyfinSourceFor(const sources::AuthResponse &response, const QString &address)
{
    static const QRegularExpression scheme(QStringLiteral("https?://"));
    sources::MediaServer server;
    server.id = response.user.id + QLatin1Char('@') + address;
    server.name = response.user.name + QStringLiteral(" (") + QString(address).remove(scheme) + QLatin1Char(')');
    server.url = address;
    server.token = response.accessToken;
    server.userId = response.user.id;
    server.type = sources::ServerType::jellyfin;
    server.lastUsed = now();
    return server;
}

sources::MediaServer fileShareSourceFor(const FileShareInput &input)
{
    static const QRegularExpression scheme(QStringLiteral("^(sftp|ftp)://"));
    const auto host = input.host.trimmed().remove(scheme);
    const auto kind = sources::serverTypeName(input.type);
    sources::MediaServer server;
    server.type = input.type;
    server.id = kind + QLatin1Char('_') + host + QLatin1Char('_') + QString::number(input.port);
    server.url = (input.type == sources::ServerType::sftp ? QStringLiteral("sftp") : QStringLiteral("ftp"))
        + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(input.port);
    const auto name = input.name.trimmed();
    // A blank name falls back to the kind in capitals followed by the host in brackets, so the
    // source always has a label.
    server.name = name.isEmpty() ? kind.toUpper() + QStringLiteral(" (") + host + QLatin1Char(')') : name;
    server.userId = input.username.trimmed();
    server.username = input.username.trimmed();
    server.password = input.password;
    server.port = input.port;
    const auto root = input.rootPath.trimmed();
    server.rootPath = root.isEmpty() ? QStringLiteral("/") : root;
    server.lastUsed = now();
    return server;
}

QCoro::Task<std::optional<sources::AuthResponse>> AuthController::build(state::Ref ref)
{
    // The session is watched, not read once, so this state is built again when the session
    // changes.
    co_return co_await ref.watchFuture(sources::sessionProvider);
}

QCoro::Task<AuthController::RepositoryOrFailure> AuthController::signInRepository(QString fallback)
{
    RepositoryOrFailure result;
    try {
        result.repository = co_await ref().readFuture(authRepositoryProvider);
    } catch (...) {
        // The caught exception travels inside the Failure, so callers test one result and the
        // cause is kept for the error's text.
        result.failure = Failure(fallback, std::current_exception());
    }
    co_return result;
}

void AuthController::fail(const Failure &failure)
{
    // The state carries errors as exception pointers, hence the wrapping of the Failure in a
    // FailureError.
    setState(AuthState::error(std::make_exception_ptr(FailureError(failure))));
}

QCoro::Task<Result<void>> AuthController::addAndActivate(sources::MediaServer server)
{
    auto registry = ref().read(sources::configuredServersProvider.notifier());
    QList<sources::MediaServer> before;
    try {
        // The list is copied before the addition, because it is what restore() needs if the
        // activation fails.
        before = co_await registry->future();
    } catch (...) {
        // An unreadable list: the addition below reports what goes wrong.
    }
    if (auto added = co_await registry->addServer(server); !added)
        co_return added;
    auto active = ref().read(sources::activeServerIdProvider.notifier());
    if (auto activated = co_await active->setActiveId(server.id); !activated) {
        // A failed sign-in leaves nothing behind: not the new entry, not its token.
        if (auto undone = co_await registry->restore(before, server.id); !undone)
            kLog.error(QStringLiteral("The new source could not be taken back"), undone.error().toString());
        // The caller gets the activation's failure, the one that stopped the sign-in. A failure of
        // the undo is only logged.
        co_return activated;
    }
    co_return Result<void>{};
}

QCoro::Task<> AuthController::login(QString serverUrl, QString username, QString password)
{
    // The provider is autoDispose, so the controller may be let go while a request is under way.
    // This pointer keeps it alive until the coroutine ends, and the other actions do the same.
    auto self = shared_from_this();
    const auto busy = keepBusy();
    // Loading again, not for the first time: the router keeps the login screen (and the step the
    // user is on) instead of going back to the splash.
    setState(state().asReloading());
    const auto repository = co_await signInRepository(QStringLiteral("Unexpected error"));
    if (!repository) {
        fail(repository.error());
        co_return;
    }
    // The password goes only to the address that was validated: a typed address without a
    // scheme is tried over https alone, never again over plain http after https failed.
    auto address = withoutTrailingSlash(serverUrl.trimmed());
    if (auto foreign = foreignScheme(address)) {
        fail(*foreign);
        co_return;
    }
    if (!hasScheme(address))
        address = QStringLiteral("https://") + address;

    const auto answer = co_await repository->login(address, username, password);
    if (!answer) {
        fail(answer.error());
        co_return;
    }
    if (auto stored = co_await addAndActivate(jellyfinSourceFor(*answer, address)); !stored) {
        fail(stored.error());
        co_return;
    }
    // Reached only once the source is stored and active, so the state does not say signed in for a
    // source the registry lacks.
    setState(AuthState::data(*answer));
}

QCoro::Task<Result<QString>> AuthController::resolveAndValidateServer(QString url)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    const auto repository = co_await signInRepository(QStringLiteral("Error inesperado al validar el servidor"));
    if (!repository)
        co_return std::unexpected(repository.error());
    const auto trimmed = url.trimmed();
    if (trimmed.isEmpty())
        co_return std::unexpected(Failure(QStringLiteral("La URL del servidor no puede estar vacía")));
    if (auto foreign = foreignScheme(trimmed))
        co_return std::unexpected(*foreign);
    // A typed scheme is respected: only that address is tried, and it is returned as typed apart
    // from outer blanks. A trailing "/" stays here and is removed by login() and
    // checkQuickConnect().
    if (hasScheme(trimmed)) {
        const auto valid = co_await repository->validateServer(trimmed);
        if (!valid)
            co_return std::unexpected(valid.error());
        // The request can go well and still answer false, which means the address did not pass as
        // a server. That case has no error of its own, so a message is supplied.
        if (!*valid)
            co_return std::unexpected(Failure(QStringLiteral("No se pudo validar el servidor")));
        co_return trimmed;
    }
    const auto address = withoutTrailingSlash(trimmed);
    std::optional<Failure> remembered;
    // Order matters, since the first address that passes is returned: http is tried only when
    // https failed or answered false.
    for (const auto &scheme : {QStringLiteral("https://"), QStringLiteral("http://")}) {
        const auto candidate = scheme + address;
        const auto valid = co_await repository->validateServer(candidate);
        if (valid && *valid)
            co_return candidate;
        // The last error wins. If https fails with A and http with B, B is reported. If https
        // fails with A and http merely answers false, A is still reported.
        if (!valid)
            remembered = valid.error();
    }
    if (remembered)
        co_return std::unexpected(*remembered);
    co_return std::unexpected(Failure(QStringLiteral("No se pudo conectar con el servidor")));
}

QCoro::Task<Result<QuickConnectResult>> AuthController::initiateQuickConnect(QString url)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    // The try covers the request as well as the making of the repository, so an exception from
    // either comes back as a Failure.
    try {
        const auto repository = co_await ref().readFuture(authRepositoryProvider);
        co_return co_await repository->initiateQuickConnect(url);
    } catch (...) {
        co_return std::unexpected(
            Failure(QStringLiteral("Error inesperado al iniciar Conexión Rápida"), std::current_exception()));
    }
}

QCoro::Task<Result<sources::AuthResponse>> AuthController::checkQuickConnect(QString url, QString secret)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    const auto repository = co_await signInRepository(QStringLiteral("Error inesperado al comprobar Conexión Rápida"));
    if (!repository)
        co_return std::unexpected(repository.error());
    const auto answer = co_await repository->checkQuickConnect(url, secret);
    // A refusal goes to the caller alone and leaves the state untouched, so checking again while
    // approval is pending does not show a sign-in error.
    if (!answer)
        co_return answer;
    // Stored like a password sign-in: without a trailing "/".
    if (auto stored = co_await addAndActivate(jellyfinSourceFor(*answer, withoutTrailingSlash(url))); !stored) {
        // Unlike a pending code, a failed write reaches both the state and the caller.
        fail(stored.error());
        co_return std::unexpected(stored.error());
    }
    setState(AuthState::data(*answer));
    co_return answer;
}

QCoro::Task<> AuthController::addFtpSftpServer(FileShareInput input)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    setState(state().asReloading()); // as in login()
    const auto server = fileShareSourceFor(input);
    if (auto stored = co_await addAndActivate(server); !stored) {
        // The new message includes the stored failure's text, and the original failure stays
        // attached as the cause.
        fail(Failure(QStringLiteral("Error al añadir servidor: ") + stored.error().toString(),
                     std::make_exception_ptr(FailureError(stored.error()))));
        co_return;
    }
    // A file share gives no sign-in answer, so one is put together from the source: its url stands
    // as the server id and the typed user name as the user id.
    sources::AuthResponse response;
    response.user.name = server.name;
    response.user.serverId = server.url;
    response.user.id = input.username;
    response.serverId = server.url;
    setState(AuthState::data(response));
}

QCoro::Task<Result<void>> AuthController::logout()
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    // Kept so that a failed write can put back exactly this state instead of leaving it reloading.
    const auto previous = state();
    setState(previous.asReloading());
    auto active = ref().read(sources::activeServerIdProvider.notifier());
    // Setting no active id is all that signs out; the list of sources is not touched.
    if (auto cleared = co_await active->setActiveId(std::nullopt); !cleared) {
        // Still signed in, in memory as on disk: the caller tells the user.
        kLog.error(QStringLiteral("Signing out failed"), cleared.error().toString());
        setState(previous);
        co_return cleared;
    }
    setState(AuthState::data(std::nullopt));
    co_return Result<void>{};
}

// The caller becomes the owner of the search, and must connect to it and start it. Any exception
// on the way gives a null pointer, which JellyfinUrlStepModel takes as a search that has ended.
QCoro::Task<std::unique_ptr<IServerDiscovery>> AuthController::discoverServers()
{
    auto self = shared_from_this();
    try {
        const auto repository = co_await ref().readFuture(authRepositoryProvider);
        co_return repository->discoverServers();
    } catch (...) {
    }
    co_return std::unique_ptr<IServerDiscovery>();
}

const state::AsyncNotifierProvider<AuthController> authControllerProvider =
    state::asyncNotifierProvider<AuthController>(QStringLiteral("authControllerProvider")).autoDispose();

} // namespace velmo::auth
