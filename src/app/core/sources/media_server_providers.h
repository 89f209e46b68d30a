#pragma once

#include "app/core/sources/models/media_server.h"
#include "platform/state/container.h"

#include <QList>

#include <memory>
#include <optional>

namespace velmo::sources {

namespace keys {
inline const QString configuredServers = QStringLiteral("configured_servers");
inline const QString activeServerId = QStringLiteral("active_server_id");
inline const QString authServerUrl = QStringLiteral("auth_server_url");
inline const QString authUserId = QStringLiteral("auth_user_id");
inline const QString legacyAccessToken = QStringLiteral("auth_access_token");
} // namespace keys

// The configured sources in stored order, with their secrets filled in from the credential
// store. Stored under "configured_servers" without the secrets; a secret found in the stored
// text (or under the old "auth_access_token") is moved to the credential store once, and removed
// from the preference store only when it is safely there. A stored entry that cannot be read is
// skipped and logged, and kept as it is in storage, so that the others still load.
//
// Every change completes when it is stored; a failed write returns the failure and leaves both
// the list and the stored state as they were.
class ConfiguredServers : public state::AsyncNotifier<QList<MediaServer>>,
                          public std::enable_shared_from_this<ConfiguredServers> {
public:
    QCoro::Task<QList<MediaServer>> build(state::Ref ref) override;

    // Appends the source, replacing every entry with the same id or the same address. The new
    // list is stored before the new secret is written, so a source that is added again keeps its
    // old secret until its new entry is safely stored.
    QCoro::Task<Result<void>> addServer(MediaServer server);
    // Removes the source with its secret and kept host key; removing the active source signs out.
    QCoro::Task<Result<void>> removeServer(QString id);
    // Undoes an addServer of `addedId`: stores `previous` again (as it was before the addition,
    // secrets included) and deletes the added secret when `previous` had no entry with that id.
    QCoro::Task<Result<void>> restore(QList<MediaServer> previous, QString addedId);

private:
    // Waits for the stored list, marks the cell as changing and returns the list as it was.
    QCoro::Task<state::AsyncValue<QList<MediaServer>>> beginChange();
    QCoro::Task<Result<void>> storeList(QList<MediaServer> servers);
};

// The id of the active source, or none. Choosing another source changes this cell's value, and
// every cell bound to the active source watches it (through activeServerDetailsProvider), so
// each is rebuilt for the new source.
class ActiveServerId : public state::AsyncNotifier<std::optional<QString>>,
                       public std::enable_shared_from_this<ActiveServerId> {
public:
    QCoro::Task<std::optional<QString>> build(state::Ref ref) override;

    // Chooses the active source (none signs out). The only writer of "active_server_id" and of
    // its copies "auth_server_url" and "auth_user_id". When "active_server_id" cannot be written
    // or removed, the failure is returned and nothing changes, in memory or on disk.
    QCoro::Task<Result<void>> setActiveId(std::optional<QString> id);
};

extern const state::AsyncNotifierProvider<ConfiguredServers> configuredServersProvider;
extern const state::AsyncNotifierProvider<ActiveServerId> activeServerIdProvider;
// The active source, or none when no id is active or no configured source has it.
extern const state::FutureProvider<std::optional<MediaServer>> activeServerDetailsProvider;
// The active source's address; "" while none is known.
extern const state::Provider<QString> serverUrlProvider;

} // namespace velmo::sources
