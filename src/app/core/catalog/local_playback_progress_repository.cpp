/*
 * Saves, reads, lists and removes playback positions as JSON texts in the preference store. Every
 * operation builds its key from the same prefix, and the reading ones go through readEntry, which
 * throws on a damaged entry; the public methods catch that and decide what it means. Since two
 * sources can share a key or a prefix, each read compares the item id inside the entry before the
 * entry is used. Writes and removals are awaited, and their failures end in the log.
 */
#include "app/core/catalog/local_playback_progress_repository.h"

#include "platform/json/bounded_json.h"

#include "app/core/storage/shared_preferences_provider.h"
#include "platform/logging/log_category.h"

#include <algorithm>

namespace velmo::catalog {

namespace {

const LogCategory kLog{QStringLiteral("LocalProgress")};

// The entry stored under `key`: none when there is none; throws FormatError when it cannot be read.
std::optional<media::LocalPlaybackProgress> readEntry(const storage::PreferenceStore &store, const QString &key,
                                                      const DateTime &now)
{
    const auto stored = store.getJson(key);
    if (!stored || stored->is_null())
        return std::nullopt;
    // The entry is JSON inside a text: getJson gives the outer text, and the parse below turns its
    // content into the object.
    if (!stored->is_string())
        throw FormatError(QStringLiteral("The stored value is not a text"));
    nlohmann::ordered_json json;
    try {
        json = velmo::json::parse(stored->get_ref<const std::string &>());
    } catch (const nlohmann::json::exception &e) {
        throw FormatError(QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what()));
    }
    return media::LocalPlaybackProgress::fromJson(json, now);
}

} // namespace

// A null clock is replaced by the system clock, so m_clock can be used unchecked. The store has no
// such fallback and must not be null.
LocalPlaybackProgressRepository::LocalPlaybackProgressRepository(std::shared_ptr<storage::PreferenceStore> store,
                                                                 std::shared_ptr<Clock> clock)
    : m_store(std::move(store)), m_clock(clock ? std::move(clock) : Clock::system())
{}

QString LocalPlaybackProgressRepository::keyPrefix(const QString &sourceId)
{
    return QStringLiteral("local_playback_progress_") + sourceId + QLatin1Char('_');
}

QString LocalPlaybackProgressRepository::keyFor(const QString &sourceId, const QString &itemId)
{
    return keyPrefix(sourceId) + itemId;
}

DateTime LocalPlaybackProgressRepository::now() const
{
    return DateTime::fromTimePoint(m_clock->now(), DateTime::Zone::Local);
}

QCoro::Task<void> LocalPlaybackProgressRepository::saveProgress(QString sourceId, QString itemId, qint64 positionTicks,
                                                                qint64 totalTicks) const
{
    // The coroutine holds its own pointer to the store and reads no member after the await, so the
    // repository may be destroyed while the write is running.
    const auto store = m_store;
    const media::LocalPlaybackProgress progress{itemId, positionTicks, totalTicks, now()};
    // Named before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
    auto writing = store->setString(keyFor(sourceId, itemId), QString::fromStdString(progress.toJson().dump()));
    const auto written = co_await writing;
    if (!written) {
        kLog.error(QStringLiteral("Error saving progress for ") + itemId + QStringLiteral(": ")
                   + written.error().message());
        co_return;
    }
    // A millisecond is 10,000 ticks of 100 ns: 15,000,000 ticks are logged as 1500ms.
    kLog.debug(QStringLiteral("Saved progress for ") + itemId + QStringLiteral(" on server ") + sourceId
               + QStringLiteral(": ") + QString::number(positionTicks / 10'000) + QStringLiteral("ms"));
}

std::optional<media::LocalPlaybackProgress> LocalPlaybackProgressRepository::getProgress(const QString &sourceId,
                                                                                         const QString &itemId) const
{
    try {
        auto entry = readEntry(*m_store, keyFor(sourceId, itemId), now());
        // Source "X" with item "2_/a.mkv" and source "X_2" with item "/a.mkv" both give a key
        // ending in "X_2_/a.mkv"; only the stored id tells whose entry this is.
        if (entry && entry->itemId != itemId)
            return std::nullopt; // another source's entry under the same key
        return entry;
    } catch (const std::exception &) {
        kLog.error(QStringLiteral("Error reading progress for ") + itemId + QStringLiteral(": ")
                   + describeException(std::current_exception()));
        return std::nullopt;
    }
}

Result<QList<media::LocalPlaybackProgress>> LocalPlaybackProgressRepository::getAllProgress(const QString &sourceId,
                                                                                            bool strict) const
{
    const QString prefix = keyPrefix(sourceId);
    // Taken once, so that all entries of one call are read against the same time.
    const DateTime stamp = now();
    QList<media::LocalPlaybackProgress> entries;
    try {
        for (const QString &key : m_store->keys()) {
            if (!key.startsWith(prefix))
                continue;
            auto entry = readEntry(*m_store, key, stamp);
            // The prefix of source "X" also matches the key of source "X_2" for "/a.mkv". That
            // entry holds "/a.mkv", and the prefix plus this id ends in "X_/a.mkv", which is not
            // the key, so the entry is passed over.
            if (entry && key == prefix + entry->itemId)
                entries.append(std::move(*entry));
        }
    } catch (const std::exception &) {
        const auto error = std::current_exception();
        kLog.error(QStringLiteral("Error getting all progress for server ") + sourceId + QStringLiteral(": ")
                   + describeException(error));
        // Strict lets a caller tell a source without positions from one whose positions could not
        // be read. In both cases the entries collected so far are dropped.
        if (strict)
            return fail(describeException(error), error);
        return QList<media::LocalPlaybackProgress>{};
    }
    // Compares instants, so entries stamped under different zone offsets still sort by real time.
    // Entries of the same instant keep the order in which the store listed their keys.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return a.lastPlayedDate.compareInstant(b.lastPlayedDate) > 0;
    });
    return entries;
}

QCoro::Task<void> LocalPlaybackProgressRepository::removeProgress(QString sourceId, QString itemId) const
{
    const auto store = m_store;
    const QString key = keyFor(sourceId, itemId);
    // Nothing is written when there is no entry.
    if (!store->contains(key))
        co_return;
    try {
        // Another source's entry under the same key stays; an unreadable one is nobody's and goes.
        if (const auto entry = readEntry(*store, key, now()); entry && entry->itemId != itemId)
            co_return;
    } catch (const std::exception &) {
    }
    // Reached when the entry is this item's, holds null or cannot be read.
    auto removing = store->remove(key);
    const auto removed = co_await removing;
    if (!removed)
        kLog.error(QStringLiteral("Error removing progress for ") + itemId + QStringLiteral(": ")
                   + removed.error().message());
}

const state::Provider<std::shared_ptr<LocalPlaybackProgressRepository>> localPlaybackProgressRepositoryProvider =
    state::provider<std::shared_ptr<LocalPlaybackProgressRepository>>(
        QStringLiteral("localPlaybackProgressRepositoryProvider"), [](state::Ref &ref) {
            // requireValue needs a loaded store. The clock is the container's, so the stamps
            // follow the clock set there.
            auto store = ref.watch(core::sharedPreferencesProvider).requireValue();
            return std::make_shared<LocalPlaybackProgressRepository>(std::move(store), ref.clock());
        });

} // namespace velmo::catalog
