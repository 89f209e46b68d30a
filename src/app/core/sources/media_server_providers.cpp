/*
 * Keeps the sources and the active id in the preference store and the sources' secrets in the
 * credential store, and offers them as cells. ConfiguredServers joins both stores when it loads
 * and separates them again when it writes; the active source's details come from looking up the id
 * of ActiveServerId in that list, and the address from those details. A change marks the cell as
 * refreshing, writes, and then publishes the new value; when its deciding write fails, the earlier
 * state is put back.
 */
#include "app/core/sources/media_server_providers.h"

#include "app/core/storage/credential_store_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "platform/logging/log_category.h"

#include <QHash>

#include <algorithm>

namespace velmo::sources {

namespace {

const LogCategory kLog{QStringLiteral("Servers")};

// "raw" is what goes back to storage, "server" what the program works with. Loading replaces "raw"
// only after the entry's secret has reached the credential store.
struct StoredEntry {
    nlohmann::ordered_json raw;        // the element as stored
    std::optional<MediaServer> server; // none when the element cannot be read
};

// Reads "configured_servers" element by element: one element that is not a readable text (an
// object, a number, bad JSON) is skipped and logged, never the whole list, and it is kept as it is
// when the list is written again.
QList<StoredEntry> readStoredEntries(const storage::PreferenceStore &store)
{
    QList<StoredEntry> entries;
    const auto stored = store.getJson(keys::configuredServers);
    if (!stored)
        return entries;
    // A stored value that is not an array counts as a list of one, so a lone text "x" is read as
    // ["x"].
    const auto elements = stored->is_array() ? *stored : nlohmann::ordered_json::array({*stored});
    for (const auto &element : elements) {
        // A source is stored as a text that itself holds JSON, not as a nested object, hence the
        // test for a string and the second parse below.
        if (!element.is_string()) {
            kLog.warning(QStringLiteral("A stored source is not a text and is skipped (kept as stored)"));
            entries.push_back({element, std::nullopt});
            continue;
        }
        auto parsed = MediaServer::fromJsonText(QString::fromStdString(element.get_ref<const std::string &>()));
        if (parsed) {
            entries.push_back({element, std::move(*parsed)});
        } else {
            kLog.warning(QStringLiteral("A stored source cannot be read and is skipped (kept as stored): ")
                         + parsed.error().message());
            entries.push_back({element, std::nullopt});
        }
    }
    return entries;
}

// Both parameters are taken by value: they live in the coroutine's frame and stay valid while the
// write is pending.
QCoro::Task<Result<void>> writeEntries(std::shared_ptr<storage::PreferenceStore> store, nlohmann::ordered_json array)
{
    co_return co_await store->setJson(keys::configuredServers, std::move(array));
}

using ServerList = state::AsyncValue<QList<MediaServer>>;

// The result points into the given list, so it holds only as long as that list lives unchanged.
// Null means no such id; with duplicates the first one is found.
const MediaServer *findById(const QList<MediaServer> &servers, const QString &id)
{
    const auto found = std::find_if(servers.begin(), servers.end(), [&](const MediaServer &s) { return s.id == id; });
    return found == servers.end() ? nullptr : &*found;
}

// Stores an empty secret as "nothing stored": an earlier entry under the id goes.
QCoro::Task<Result<void>> storeSecret(std::shared_ptr<storage::ICredentialStore> credentials, QString id,
                                      QString secret)
{
    // One call thus serves both for adding a source that has no secret and for going back to a
    // state without one.
    if (secret.isEmpty())
        co_return co_await credentials->remove(id);
    co_return co_await credentials->write(id, secret);
}

// The old single token under "auth_access_token" belongs to the active Jellyfin source. It may go
// from the preference store only once nothing would be lost: the source already has a secret, or
// it was just stored. With no such source there is nowhere to keep it, and it goes as well.
QCoro::Task<bool> legacyTokenIsSafe(std::shared_ptr<storage::ICredentialStore> credentials,
                                    std::optional<MediaServer> owner, QString legacy,
                                    QHash<QString, QString> *plainSecrets)
{
    // True tells the caller to remove the old token, false to leave it for a later load.
    if (!owner || legacy.isEmpty())
        co_return true;
    const auto existing = co_await credentials->read(owner->id);
    if (!existing) {
        kLog.warning(QStringLiteral("The old sign-in token is kept until the credential store can be read: ")
                     + existing.error().message());
        // The token still goes into the in-memory secrets, so the source can use it in this run
        // although nothing was moved.
        plainSecrets->insert(owner->id, legacy);
        co_return false;
    }
    // A secret already stored under the id wins; the old token does not overwrite it.
    if (existing->has_value())
        co_return true;
    // Noted before the write, so that the token is at hand whether or not the write succeeds.
    plainSecrets->insert(owner->id, legacy);
    const auto written = co_await credentials->write(owner->id, legacy);
    if (!written)
        kLog.warning(QStringLiteral("The old sign-in token is kept until it can be moved: ")
                     + written.error().message());
    co_return static_cast<bool>(written);
}

} // namespace

// ---------------------------------------------------------------------------------------------

QCoro::Task<QList<MediaServer>> ConfiguredServers::build(state::Ref ref)
{
    // Loading goes in a fixed order: read the entries, move secrets out of them, write the list
    // back once, deal with the old token, and fill in the secrets last. The final reading of the
    // credential store thus finds what the earlier steps put there.
    const auto store = co_await ref.watchFuture(core::sharedPreferencesProvider);
    const auto credentials = ref.watch(core::credentialStoreProvider);

    auto entries = readStoredEntries(*store);
    QList<MediaServer> servers;
    QHash<QString, QString> plainSecrets; // kept in memory even when moving them fails
    bool rewrite = false;
    for (auto &entry : entries) {
        if (!entry.server)
            continue;
        const auto secret = entry.server->secret();
        if (!secret.isEmpty()) {
            plainSecrets.insert(entry.server->id, secret);
            // The secret is written to the credential store before it leaves the entry. If the
            // program stops between the two, the secret exists twice rather than not at all, and
            // the next load moves it again.
            const auto moved = co_await credentials->write(entry.server->id, secret);
            if (moved) {
                // An entry whose move failed keeps its stored text with the secret in it, so the
                // next load tries again.
                entry.raw = entry.server->withoutSecrets().toJsonText().toStdString();
                rewrite = true;
            } else {
                kLog.error(QStringLiteral("A stored secret could not be moved to the credential store"),
                           moved.error().toString());
            }
        }
        servers.push_back(entry.server->withoutSecrets());
    }
    // One write covers all moved entries. It goes through "entries" and not "servers", so
    // unreadable elements are written back too, in their old places: of three entries with an
    // unreadable second one, three are stored in the same order.
    if (rewrite) {
        auto array = nlohmann::ordered_json::array();
        for (const auto &entry : entries)
            array.push_back(entry.raw);
        if (auto written = co_await writeEntries(store, std::move(array)); !written)
            kLog.error(QStringLiteral("The sources could not be stored"), written.error().toString());
    }

    if (const auto legacy = store->getString(keys::legacyAccessToken)) {
        const auto activeId = store->getString(keys::activeServerId);
        std::optional<MediaServer> owner;
        if (activeId) {
            // An active file share does not count as owner of the old token, which was a Jellyfin
            // sign-in. Without an owner the token is dropped below.
            if (const auto *server = findById(servers, *activeId); server && server->isJellyfin())
                owner = *server;
        }
        if (co_await legacyTokenIsSafe(credentials, owner, *legacy, &plainSecrets))
            co_await store->remove(keys::legacyAccessToken);
    }

    for (auto &server : servers) {
        const auto stored = co_await credentials->read(server.id);
        // The credential store comes first; the secret found during this load steps in when the
        // store has none or cannot be read. If neither has one the secret is empty, and the source
        // is still listed.
        QString secret = stored && stored->has_value() ? **stored : plainSecrets.value(server.id);
        if (!stored)
            kLog.warning(QStringLiteral("The secret of ") + server.id + QStringLiteral(" cannot be read: ")
                         + stored.error().message());
        server = server.withSecret(secret);
    }
    co_return servers;
}

QCoro::Task<Result<void>> ConfiguredServers::storeList(QList<MediaServer> servers)
{
    const auto store = ref().read(core::sharedPreferencesProvider).requireValue();
    // Entries this version cannot read are kept as they are.
    auto array = nlohmann::ordered_json::array();
    // The list in memory has no trace of unreadable entries, so they are fetched from storage
    // again before it is overwritten. They go to the front: stored [A, unreadable, B] becomes
    // [unreadable, A, B], while the readable ones follow in the order of the given list.
    for (const auto &entry : readStoredEntries(*store)) {
        if (!entry.server)
            array.push_back(entry.raw);
    }
    // The sources in memory carry their secrets; they are stripped here so that callers can pass
    // the list as it is.
    for (const auto &server : servers)
        array.push_back(server.withoutSecrets().toJsonText().toStdString());
    co_return co_await writeEntries(store, std::move(array));
}

QCoro::Task<ServerList> ConfiguredServers::beginChange()
{
    try {
        co_await future(); // work on the stored list, not on an empty one still loading
    } catch (...) {
    }
    // Taken after the wait and before the refreshing mark: callers compute the new list from it
    // and set it again when their write fails.
    const auto previous = state();
    setState(previous.asRefreshing());
    co_return previous;
}

QCoro::Task<Result<void>> ConfiguredServers::addServer(MediaServer server)
{
    // Keeps this object alive across the suspensions below; the code after them still uses its
    // members, even if the cell has been dropped in the meantime.
    auto self = shared_from_this();
    const auto busy = keepBusy();
    const auto previous = co_await beginChange();
    const auto credentials = ref().read(core::credentialStoreProvider);
    const auto before = previous.valueOrNone().value_or(QList<MediaServer>{});

    QList<MediaServer> kept;
    QList<MediaServer> replaced;
    for (const auto &existing : before) {
        // An entry stays only if both its id and its address differ. Adding b at X to [a at X, b
        // at Y, c at Z] gives [c at Z, b at X]; a and b are replaced.
        if (existing.id != server.id && existing.url != server.url)
            kept.push_back(existing);
        else
            replaced.push_back(existing);
    }
    kept.push_back(server);

    // No secret has been touched yet, so after a failure here putting the state back is enough.
    if (auto written = co_await storeList(kept); !written) {
        setState(previous);
        co_return std::unexpected(written.error());
    }
    // Only now that the new entry is stored may its secret replace the old one.
    if (auto secretStored = co_await storeSecret(credentials, server.id, server.secret()); !secretStored) {
        // The old list can be stored again because the secrets of entries replaced for their
        // address are removed further down, after this point.
        if (auto undone = co_await storeList(before); !undone)
            kLog.error(QStringLiteral("The sources could not be put back"), undone.error().toString());
        setState(previous);
        co_return std::unexpected(secretStored.error());
    }
    for (const auto &old : replaced) {
        // This id now holds the secret written a moment ago; removing it would leave the new
        // source without one.
        if (old.id == server.id)
            continue;
        // The new list is already stored, so a failure is logged and does not undo the addition.
        if (auto removed = co_await credentials->remove(old.id); !removed)
            kLog.warning(QStringLiteral("A replaced source's secret could not be removed: ") + old.id);
    }
    setState(ServerList::data(kept));
    co_return Result<void>{};
}

QCoro::Task<Result<void>> ConfiguredServers::restore(QList<MediaServer> previous, QString addedId)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    // "current" is what this call falls back to if it fails; "previous" is the list it is meant to
    // bring back.
    const auto current = co_await beginChange();
    const auto credentials = ref().read(core::credentialStoreProvider);

    if (auto written = co_await storeList(previous); !written) {
        setState(current);
        co_return std::unexpected(written.error());
    }
    // Stays empty when the earlier list had no such id, and storeSecret then deletes the secret
    // that was added.
    QString earlierSecret;
    if (const auto *earlier = findById(previous, addedId))
        earlierSecret = earlier->secret();
    // A named result: g++ 12 mishandles temporaries built by a conditional inside co_await.
    const auto secretBack = co_await storeSecret(credentials, addedId, earlierSecret);
    if (!secretBack)
        kLog.error(QStringLiteral("A secret could not be put back: ") + addedId, secretBack.error().toString());
    // The earlier list is stored by now, so it is published even if the secret could not be put
    // back; that failure reaches the caller as the result.
    setState(ServerList::data(previous));
    co_return secretBack;
}

QCoro::Task<Result<void>> ConfiguredServers::removeServer(QString id)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    const auto previous = co_await beginChange();
    const auto store = ref().read(core::sharedPreferencesProvider).requireValue();
    const auto credentials = ref().read(core::credentialStoreProvider);

    QList<MediaServer> remaining;
    for (const auto &existing : previous.valueOrNone().value_or(QList<MediaServer>{})) {
        if (existing.id != id)
            remaining.push_back(existing);
    }
    // The list goes first: if it cannot be stored, the secret and the host key are still there for
    // the source that stays.
    if (auto written = co_await storeList(remaining); !written) {
        setState(previous);
        co_return std::unexpected(written.error());
    }
    // From here the source is gone from storage. What is left under its id is cleared as far as
    // possible, and failures are logged.
    if (auto removed = co_await credentials->remove(id); !removed)
        kLog.warning(QStringLiteral("A removed source's secret could not be deleted: ") + id);
    if (auto removed = co_await store->remove(sftpHostKeyPreferenceKey(id)); !removed)
        kLog.warning(QStringLiteral("A removed source's host key could not be deleted: ") + id);

    setState(ServerList::data(remaining));
    // The stored id is compared, not the cell's value. Having no stored id never equals the given
    // one, so removing another source while signed out ends with plain success.
    if (store->getString(keys::activeServerId) == id) {
        auto active = ref().read(activeServerIdProvider.notifier());
        // The shrunken list is published before this sign-out, whose result becomes that of the
        // removal.
        co_return co_await active->setActiveId(std::nullopt);
    }
    co_return Result<void>{};
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> ActiveServerId::build(state::Ref ref)
{
    const auto store = co_await ref.watchFuture(core::sharedPreferencesProvider);
    co_return store->getString(keys::activeServerId);
}

QCoro::Task<Result<void>> ActiveServerId::setActiveId(std::optional<QString> id)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    const auto previous = state();
    setState(previous.asRefreshing());
    const auto store = ref().read(core::sharedPreferencesProvider).requireValue();

    if (!id) {
        // The active id goes first: once it is gone the user is signed out on disk as well.
        if (auto removed = co_await store->remove(keys::activeServerId); !removed) {
            setState(previous);
            co_return removed;
        }
        // These keys accompany the active id, so failing to remove one is logged and does not stop
        // the sign-out.
        for (const auto &key : {keys::authServerUrl, keys::legacyAccessToken, keys::authUserId}) {
            if (auto removed = co_await store->remove(key); !removed)
                kLog.warning(QStringLiteral("A sign-in key could not be removed: ") + key);
        }
    } else {
        // The id is the deciding write: when it fails, the copies below are not touched and the
        // earlier state returns.
        if (auto written = co_await store->setString(keys::activeServerId, *id); !written) {
            setState(previous);
            co_return written;
        }
        // The sign-in copies of the active source; a missing source or a failed write stops here.
        try {
            const auto servers = co_await ref().readFuture(configuredServersProvider);
            // An id without a configured source is still accepted as active; the copies are then
            // left as they are, and activeServerDetails gives none.
            if (const auto *found = findById(servers, *id)) {
                if (co_await store->setString(keys::authServerUrl, found->url))
                    co_await store->setString(keys::authUserId, found->userId);
            }
        } catch (...) {
            kLog.warning(QStringLiteral("The active source's details could not be copied"));
        }
    }
    // The cell may have been dropped during the waits above, so the new value is set only while it
    // is still mounted. The stored id counts either way.
    if (mounted())
        setState(state::AsyncValue<std::optional<QString>>::data(id));
    co_return Result<void>{};
}

// ---------------------------------------------------------------------------------------------

namespace {

QCoro::Task<std::optional<MediaServer>> activeServerDetails(state::Ref ref)
{
    const auto id = co_await ref.watchFuture(activeServerIdProvider);
    // Returns before the list is watched, so while no id is active, changes to the sources do not
    // rebuild this cell.
    if (!id)
        co_return std::nullopt;
    const auto servers = co_await ref.watchFuture(configuredServersProvider);
    if (const auto *found = findById(servers, *id))
        co_return *found;
    co_return std::nullopt;
}

QString serverUrl(state::Ref &ref)
{
    // The named local keeps the watched value alive for the pointer below. Loading, failure
    // without a value and no active source all end as the empty address.
    const auto details = ref.watch(activeServerDetailsProvider);
    const auto *value = details.value();
    return value && value->has_value() ? (*value)->url : QString();
}

} // namespace

// The functions above already use these cells, which works because the header declares them and
// the bodies run when a cell is built, not when it is defined.
const state::AsyncNotifierProvider<ConfiguredServers> configuredServersProvider =
    state::asyncNotifierProvider<ConfiguredServers>(QStringLiteral("configuredServersProvider")).autoDispose();

const state::AsyncNotifierProvider<ActiveServerId> activeServerIdProvider =
    state::asyncNotifierProvider<ActiveServerId>(QStringLiteral("activeServerIdProvider")).autoDispose();

const state::FutureProvider<std::optional<MediaServer>> activeServerDetailsProvider =
    state::futureProvider<std::optional<MediaServer>>(QStringLiteral("activeServerDetailsProvider"),
                                                      &activeServerDetails)
        .autoDispose();

const state::Provider<QString> serverUrlProvider =
    state::provider<QString>(QStringLiteral("serverUrlProvider"), &serverUrl).autoDispose();

} // namespace velmo::sources
