#pragma once

#include "app/core/sources/models/auth_response.h"
#include "app/core/sources/models/media_server.h"
#include "app/features/auth/data/discovery/server_discovery.h"
#include "app/features/auth/domain/models/quick_connect_result.h"
#include "app/features/auth/domain/repositories/i_auth_repository.h"
#include "platform/state/container.h"

#include <memory>
#include <optional>

namespace velmo::auth {

using AuthState = state::AsyncValue<std::optional<sources::AuthResponse>>;

// What the FTP/SFTP form hands over.
struct FileShareInput {
    QString host;
    int port = 21;
    QString username;
    QString password; // as typed
    QString rootPath;
    QString name;
    sources::ServerType type = sources::ServerType::ftp;
};

// The sign-in state and every action of the login screens. The state is an AuthResponse while a
// source is active (derived from the registry), none while signed out, and an error (a
// FailureError) after a failed password sign-in or a failed addition of a file share.
class AuthController : public state::AsyncNotifier<std::optional<sources::AuthResponse>>,
                       public std::enable_shared_from_this<AuthController> {
public:
    QCoro::Task<std::optional<sources::AuthResponse>> build(state::Ref ref) override;

    // Signs in by password at the validated address; the state ends signed in or failed.
    QCoro::Task<> login(QString serverUrl, QString username, QString password);
    // The address that answered as a Jellyfin server (trying https:// then http:// when no
    // scheme was typed).
    QCoro::Task<Result<QString>> resolveAndValidateServer(QString url);
    QCoro::Task<Result<QuickConnectResult>> initiateQuickConnect(QString url);
    // Signs in once another device approved the code; "Autenticación pendiente" until then.
    QCoro::Task<Result<sources::AuthResponse>> checkQuickConnect(QString url, QString secret);
    QCoro::Task<> addFtpSftpServer(FileShareInput input);
    // Leaves the active source; the configured sources stay. A failed write is returned and the
    // user stays signed in.
    QCoro::Task<Result<void>> logout();
    // A new search for servers on the local network, not yet started; none when the sign-in
    // repository cannot be made.
    QCoro::Task<std::unique_ptr<IServerDiscovery>> discoverServers();

private:
    // Adds the source and makes it active; the sign-in state then follows the registry.
    QCoro::Task<Result<void>> addAndActivate(sources::MediaServer server);
    void fail(const Failure &failure);
    // The sign-in repository, or a Failure with `fallback` as its message. (A plain struct:
    // g++ 12 cannot instantiate QCoro::Task<std::expected<std::shared_ptr<...>, ...>>.)
    struct RepositoryOrFailure {
        std::shared_ptr<IAuthRepository> repository;
        std::optional<Failure> failure;
        explicit operator bool() const { return static_cast<bool>(repository); }
        IAuthRepository *operator->() const { return repository.get(); }
        const Failure &error() const { return *failure; }
    };
    QCoro::Task<RepositoryOrFailure> signInRepository(QString fallback);
};

extern const state::AsyncNotifierProvider<AuthController> authControllerProvider;

// The source a Jellyfin sign-in creates (id "<user id>@<address>", named after the user).
sources::MediaServer jellyfinSourceFor(const sources::AuthResponse &response, const QString &address);
// The source the FTP/SFTP form creates (id "<kind>_<host>_<port>").
sources::MediaServer fileShareSourceFor(const FileShareInput &input);

} // namespace velmo::auth
