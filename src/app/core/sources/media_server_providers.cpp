#include "app/core/sources/media_server_providers.h"

#include "app/core/storage/credential_store_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/core/sources/source_bound_cells.h"
#include "platform/logging/logger.h"

#include <QHash>

namespace velmo::sources {

namespace {

const QString kTag = QStringLiteral("[Servers] ");

struct StoredEntry {
    QString text;                     // as stored
    std::optional<MediaServer> server; // none when the text cannot be read
};

QList<StoredEntry> readStoredEntries(const storage::PreferenceStore &store)
{
    QList<StoredEntry> entries;
    const auto texts = store.getStringList(keys::configuredServers).value_or(QStringList{});
    for (const auto &text : texts) {
        auto parsed = MediaServer::fromJsonText(text);
        if (parsed) {
            entries.push_back({text, std::move(*parsed)});
        } else {
            logger().warning(kTag + QStringLiteral("A stored source cannot be read and is skipped: ")
                             + parsed.error().message());
            entries.push_back({text, std::nullopt});
        }
    }
    return entries;
}

Failure failureOf(const QString &what, const Failure &cause)
{
    return Failure(what + QStringLiteral(": ") + cause.message(), std::make_exception_ptr(FailureError(cause)));
}

} // namespace

// ---------------------------------------------------------------------------------------------

QCoro::Task<QList<MediaServer>> ConfiguredServers::build(state::Ref ref)
{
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
            const auto moved = co_await credentials->write(entry.server->id, secret);
            if (moved) {
                entry.text = entry.server->withoutSecrets().toJsonText();
                rewrite = true;
            } else {
                logger().error(kTag + QStringLiteral("A stored secret could not be moved to the credential store"),
                               moved.error().toString());
            }
        }
        servers.push_back(entry.server->withoutSecrets());
    }
    if (rewrite) {
        QStringList texts;
        for (const auto &entry : entries)
            texts << entry.text;
        if (auto written = co_await store->setStringList(keys::configuredServers, texts); !written)
            logger().error(kTag + QStringLiteral("The sources could not be stored"), written.error().toString());
    }

    if (const auto legacy = store->getString(keys::legacyAccessToken)) {
        bool moved = true;
        const auto activeId = store->getString(keys::activeServerId);
        auto active = std::find_if(servers.begin(), servers.end(), [&](const MediaServer &s) {
            return activeId && s.id == *activeId && s.isJellyfin();
        });
        if (active != servers.end() && !legacy->isEmpty()) {
            const auto existing = co_await credentials->read(active->id);
            if (existing && !existing->has_value()) {
                plainSecrets.insert(active->id, *legacy);
                moved = static_cast<bool>(co_await credentials->write(active->id, *legacy));
            }
        }
        if (moved)
            co_await store->remove(keys::legacyAccessToken);
    }

    for (auto &server : servers) {
        const auto stored = co_await credentials->read(server.id);
        QString secret = stored && stored->has_value() ? **stored : plainSecrets.value(server.id);
        if (!stored)
            logger().warning(kTag + QStringLiteral("The secret of ") + server.id + QStringLiteral(" cannot be read"));
        server = server.withSecret(secret);
    }
    co_return servers;
}

QCoro::Task<Result<void>> ConfiguredServers::storeList(QList<MediaServer> servers)
{
    const auto store = ref().read(core::sharedPreferencesProvider).requireValue();
    // Entries this version cannot read are kept as they are.
    QStringList texts;
    for (const auto &entry : readStoredEntries(*store)) {
        if (!entry.server)
            texts << entry.text;
    }
    for (const auto &server : servers)
        texts << server.withoutSecrets().toJsonText();
    co_return co_await store->setStringList(keys::configuredServers, texts);
}

QCoro::Task<state::AsyncValue<QList<MediaServer>>> ConfiguredServers::beginChange()
{
    try {
        co_await future(); // work on the stored list, not on an empty one still loading
    } catch (...) {
    }
    const auto previous = state();
    setState(previous.asRefreshing());
    co_return previous;
}

QCoro::Task<Result<void>> ConfiguredServers::addServer(MediaServer server)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    const auto previous = co_await beginChange();
    const auto credentials = ref().read(core::credentialStoreProvider);

    QList<MediaServer> kept;
    QList<MediaServer> replaced;
    for (const auto &existing : previous.valueOrNone().value_or(QList<MediaServer>{})) {
        if (existing.id != server.id && existing.url != server.url)
            kept.push_back(existing);
        else
            replaced.push_back(existing);
    }
    kept.push_back(server);

    const auto secret = server.secret();
    Result<void> secretStored;
    if (secret.isEmpty())
        secretStored = co_await credentials->remove(server.id);
    else
        secretStored = co_await credentials->write(server.id, secret);
    if (!secretStored) {
        setState(previous);
        co_return std::unexpected(failureOf(QStringLiteral("The source's secret could not be stored"), secretStored.error()));
    }
    if (auto written = co_await storeList(kept); !written) {
        setState(previous);
        co_return std::unexpected(failureOf(QStringLiteral("The sources could not be stored"), written.error()));
    }
    // Only once the new list is stored: the replaced entries' secrets go.
    for (const auto &old : replaced) {
        if (old.id == server.id)
            continue;
        if (auto removed = co_await credentials->remove(old.id); !removed)
            logger().warning(kTag + QStringLiteral("A replaced source's secret could not be removed: ") + old.id);
    }
    setState(state::AsyncValue<QList<MediaServer>>::data(kept));
    co_return Result<void>{};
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
    if (auto written = co_await storeList(remaining); !written) {
        setState(previous);
        co_return std::unexpected(failureOf(QStringLiteral("The sources could not be stored"), written.error()));
    }
    if (auto removed = co_await credentials->remove(id); !removed)
        logger().warning(kTag + QStringLiteral("A removed source's secret could not be deleted: ") + id);
    co_await store->remove(sftpHostKeyPreferenceKey(id));

    if (store->getString(keys::activeServerId) == id) {
        auto active = ref().read(activeServerIdProvider.notifier());
        if (auto cleared = co_await active->setActiveId(std::nullopt); !cleared) {
            setState(state::AsyncValue<QList<MediaServer>>::data(remaining));
            co_return cleared;
        }
    }
    setState(state::AsyncValue<QList<MediaServer>>::data(remaining));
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
    setState(state().asRefreshing());
    const auto store = ref().read(core::sharedPreferencesProvider).requireValue();

    if (!id) {
        for (const auto &key : {keys::activeServerId, keys::authServerUrl, keys::legacyAccessToken, keys::authUserId}) {
            if (auto removed = co_await store->remove(key); !removed) {
                setState(state::AsyncValue<std::optional<QString>>::error(
                    std::make_exception_ptr(FailureError(removed.error()))));
                co_return removed;
            }
        }
    } else {
        if (auto written = co_await store->setString(keys::activeServerId, *id); !written) {
            setState(
                state::AsyncValue<std::optional<QString>>::error(std::make_exception_ptr(FailureError(written.error()))));
            co_return written;
        }
        // The sign-in copies of the active source; a missing source or a failed write stops here.
        try {
            const auto servers = co_await ref().readFuture(configuredServersProvider);
            const auto found = std::find_if(servers.begin(), servers.end(), [&](const MediaServer &s) { return s.id == *id; });
            if (found != servers.end()) {
                if (co_await store->setString(keys::authServerUrl, found->url))
                    co_await store->setString(keys::authUserId, found->userId);
            }
        } catch (...) {
            logger().warning(kTag + QStringLiteral("The active source's details could not be copied"));
        }
    }
    if (!mounted())
        co_return Result<void>{};
    auto &container = ref().container();
    setState(state::AsyncValue<std::optional<QString>>::data(id));
    invalidateSourceBoundCells(container);
    co_return Result<void>{};
}

// ---------------------------------------------------------------------------------------------

namespace {

QCoro::Task<std::optional<MediaServer>> activeServerDetails(state::Ref ref)
{
    const auto id = co_await ref.watchFuture(activeServerIdProvider);
    if (!id)
        co_return std::nullopt;
    const auto servers = co_await ref.watchFuture(configuredServersProvider);
    for (const auto &server : servers) {
        if (server.id == *id)
            co_return server;
    }
    co_return std::nullopt;
}

QString serverUrl(state::Ref &ref)
{
    const auto details = ref.watch(activeServerDetailsProvider);
    const auto *value = details.value();
    return value && value->has_value() ? (*value)->url : QString();
}

} // namespace

const state::AsyncNotifierProvider<ConfiguredServers> configuredServersProvider =
    state::asyncNotifierProvider<ConfiguredServers>(QStringLiteral("configuredServersProvider")).autoDispose();

const state::AsyncNotifierProvider<ActiveServerId> activeServerIdProvider =
    state::asyncNotifierProvider<ActiveServerId>(QStringLiteral("activeServerIdProvider")).autoDispose();

const state::FutureProvider<std::optional<MediaServer>> activeServerDetailsProvider =
    state::futureProvider<std::optional<MediaServer>>(QStringLiteral("activeServerDetailsProvider"), &activeServerDetails)
        .autoDispose();

const state::Provider<QString> serverUrlProvider =
    state::provider<QString>(QStringLiteral("serverUrlProvider"), &serverUrl).autoDispose();

} // namespace velmo::sources
