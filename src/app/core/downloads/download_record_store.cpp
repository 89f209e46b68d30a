#include "app/core/downloads/download_record_store.h"

#include "app/core/catalog/json_secrets.h"
#include "app/core/catalog/ordered_json_text.h"
#include "platform/logging/log_category.h"
#include "platform/result/background.h"
#include "platform/security/redactor.h"

#include <algorithm>
#include <functional>

namespace velmo::downloads {

using media::DownloadItem;
using media::DownloadStatus;
using Json = nlohmann::ordered_json;

namespace {

const LogCategory kLog{QStringLiteral("DownloadRepo")};

// Entries at least this long are decoded and encoded on a worker thread.
constexpr qsizetype kWorkerTextSize = 64 * 1024;

// The entry as the preference store holds it: its text, or its JSON when it was kept in
// another form.
struct StoredEntry {
    std::optional<QString> text;
    std::optional<Json> json;

    qsizetype size() const { return text ? text->size() : 0; }
};

StoredEntry storedEntry(const storage::PreferenceStore &store)
{
    const QString &key =
        store.contains(keys::downloadsDatabase) ? keys::downloadsDatabase : keys::legacyDownloadsDatabase;
    if (auto text = store.getString(key))
        return {std::move(text), std::nullopt};
    return {std::nullopt, store.getJson(key)};
}

// The entry's object; throws FormatError when it is not one.
Json decodeEntry(const StoredEntry &entry)
{
    Json decoded = Json::object();
    if (entry.text) {
        if (entry.text->isEmpty())
            return decoded;
        auto parsed = catalog::decodeOrderedJson(*entry.text);
        if (!parsed)
            throw FormatError(QStringLiteral("The downloads entry is not valid JSON"));
        decoded = std::move(*parsed);
    } else if (entry.json) {
        decoded = *entry.json;
    }
    if (!decoded.is_object())
        throw FormatError(QStringLiteral("The downloads entry is not a JSON object"));
    return decoded;
}

// What a listing read: the records, and why each unreadable one was skipped.
struct Listing {
    QList<DownloadItem> records;
    QList<std::pair<QString, QString>> skipped; // key, reason
};

Listing readRecords(const StoredEntry &entry)
{
    Listing listing;
    const Json object = decodeEntry(entry);
    for (const auto &[key, value] : object.items()) {
        if (!value.is_object())
            continue; // not a record at all; kept in the entry as it is
        try {
            listing.records.append(DownloadItem::fromJson(value));
        } catch (const Error &error) {
            listing.skipped.append({QString::fromStdString(key), error.message()});
        }
    }
    return listing;
}

// Runs `work` here for a short entry, on a worker thread for a long one.
template <class T>
QCoro::Task<T> decodeWork(qsizetype size, std::function<T()> work)
{
    if (size < kWorkerTextSize)
        co_return work();
    auto running = onWorkerThread(std::move(work)); // named: g++ 12 and co_await temporaries
    co_return co_await running;
}

// A transfer's error may quote an address with its token; no secret is kept.
DownloadItem withoutSecrets(DownloadItem record)
{
    if (record.errorMessage)
        record.errorMessage = security::redact(*record.errorMessage);
    if (record.mediaItemJson)
        catalog::maskSecretTexts(*record.mediaItemJson);
    return record;
}

// The records of running transfers saved under their own keys, by id.
QHash<QString, DownloadItem> storedLiveRecords(const storage::PreferenceStore &store)
{
    QHash<QString, DownloadItem> out;
    for (const QString &key : store.keys()) {
        if (!key.startsWith(keys::liveDownloadPrefix))
            continue;
        const auto text = store.getString(key);
        const auto json = text ? catalog::decodeOrderedJson(*text) : std::nullopt;
        try {
            if (!json || !json->is_object())
                throw FormatError(QStringLiteral("not a JSON object"));
            DownloadItem record = DownloadItem::fromJson(*json);
            out.insert(record.id, std::move(record));
        } catch (const Error &error) {
            kLog.error(QStringLiteral("Skipped an unreadable running download: ") + key, error.message());
        }
    }
    return out;
}

bool isLive(const DownloadItem &record)
{
    return (record.status == DownloadStatus::pending || record.status == DownloadStatus::downloading)
        && record.activity.has_value();
}

} // namespace

DownloadRecordStore::DownloadRecordStore(std::shared_ptr<storage::PreferenceStore> store) : m_store(std::move(store)) {}

QCoro::Task<QList<DownloadItem>> DownloadRecordStore::getAllDownloads()
{
    auto self = shared_from_this();
    auto turn = co_await m_turns.next();
    auto listing = listRecords();
    co_return co_await listing;
}

QCoro::Task<QList<DownloadItem>> DownloadRecordStore::listRecords()
{
    const StoredEntry entry = storedEntry(*m_store);
    Listing listing;
    try {
        std::function<Listing()> work = [entry] { return readRecords(entry); };
        listing = co_await decodeWork<Listing>(entry.size(), std::move(work));
    } catch (...) {
        kLog.error(QStringLiteral("Unable to read downloads: ") + describeException(std::current_exception()));
        co_return QList<DownloadItem>();
    }
    for (const auto &[key, reason] : listing.skipped)
        kLog.error(QStringLiteral("Skipped an unreadable download record: ") + key, reason);
    QList<DownloadItem> records = std::move(listing.records);
    auto running = storedLiveRecords(*m_store);
    for (auto &record : records) {
        if (const auto found = running.find(record.id); found != running.end()) {
            record = *found;
            running.erase(found);
        }
    }
    for (const auto &record : std::as_const(running))
        records.append(record); // first saved while running
    auto inMemory = m_activeDownloads;
    for (auto &record : records) {
        if (const auto found = inMemory.find(record.id); found != inMemory.end()) {
            record = *found;
            inMemory.erase(found);
        }
    }
    for (const auto &record : std::as_const(inMemory))
        records.append(record); // in memory only: its live record went, its end was not written
    std::stable_sort(records.begin(), records.end(), [](const DownloadItem &a, const DownloadItem &b) {
        return a.createdAt.compareInstant(b.createdAt) > 0;
    });
    co_return records;
}

QCoro::Task<std::optional<DownloadItem>> DownloadRecordStore::getDownload(QString id)
{
    auto self = shared_from_this();
    auto turn = co_await m_turns.next();
    auto finding = findRecord(std::move(id));
    co_return co_await finding;
}

QCoro::Task<std::optional<DownloadItem>> DownloadRecordStore::findRecord(QString id)
{
    auto listing = listRecords();
    const QList<DownloadItem> records = co_await listing;
    for (const auto &record : records) {
        if (record.id == id)
            co_return record;
    }
    co_return std::nullopt;
}

QCoro::Task<Result<void>> DownloadRecordStore::saveDownload(DownloadItem record)
{
    auto self = shared_from_this();
    auto turn = co_await m_turns.next();
    auto writing = writeRecord(std::move(record));
    co_return co_await writing;
}

QCoro::Task<RecordUpdate> DownloadRecordStore::update(QString id, Decide decide, Settled settled)
{
    auto self = shared_from_this();
    auto turn = co_await m_turns.next();
    RecordUpdate outcome;
    auto finding = findRecord(id);
    outcome.before = co_await finding;
    outcome.record = decide(outcome.before);
    if (!outcome.record)
        co_return outcome;
    Q_ASSERT(outcome.record->id == id);
    auto writing = writeRecord(*outcome.record);
    outcome.written = co_await writing;
    if (settled)
        settled(outcome);
    co_return outcome;
}

QCoro::Task<Result<void>> DownloadRecordStore::writeRecord(DownloadItem given)
{
    const DownloadItem record = withoutSecrets(std::move(given));
    const QString liveKey = keys::liveDownloadPrefix + record.id;
    if (isLive(record)) {
        // A running transfer's state: that record alone is written.
        auto written = co_await m_store->setString(liveKey, catalog::encodeCompactJson(record.toJson()));
        if (!written)
            co_return written;
        m_activeDownloads.insert(record.id, record);
        co_return Result<void>{};
    }
    // Settled: into the entry. The running state goes first, so that it never shows over a newer
    // settled one; should the entry's write then fail, the record reads as it was last settled.
    // A transfer that was running has ended though: where its end cannot be written, that end is
    // kept in memory in place of the running state, which would show it running for ever. So is
    // a failure, which would otherwise leave the download queued with no word of why it stopped.
    const auto unwritten = [this, &record](Result<void> failed) {
        const auto live = m_activeDownloads.constFind(record.id);
        if (record.status == DownloadStatus::failed || (live != m_activeDownloads.constEnd() && isLive(*live)))
            m_activeDownloads.insert(record.id, record);
        return failed;
    };
    if (m_store->contains(liveKey)) {
        auto removed = co_await m_store->remove(liveKey);
        if (!removed)
            co_return unwritten(std::move(removed));
    }
    const StoredEntry entry = storedEntry(*m_store);
    QString text;
    try {
        std::function<QString()> work = [entry, json = record.toJson(), key = record.id.toStdString()] {
            Json object = decodeEntry(entry);
            object[key] = json;
            return catalog::encodeCompactJson(object);
        };
        text = co_await decodeWork<QString>(entry.size(), std::move(work));
    } catch (...) {
        co_return fail(QStringLiteral("Could not save the download: the downloads entry cannot be read"),
                       std::current_exception());
    }
    auto written = co_await m_store->setString(keys::downloadsDatabase, std::move(text));
    if (!written)
        co_return unwritten(std::move(written));
    m_activeDownloads.remove(record.id);
    co_return Result<void>{};
}

QCoro::Task<Result<bool>> DownloadRecordStore::removeDownload(QString id, BeforeRemoval beforeRemoval)
{
    auto self = shared_from_this();
    auto turn = co_await m_turns.next();
    if (beforeRemoval) {
        auto finding = findRecord(id);
        const auto goesOn = beforeRemoval(co_await finding);
        if (!goesOn || !*goesOn)
            co_return goesOn;
    }
    if (const QString liveKey = keys::liveDownloadPrefix + id; m_store->contains(liveKey)) {
        auto removed = co_await m_store->remove(liveKey);
        if (!removed)
            co_return std::unexpected(std::move(removed.error()));
    }
    const StoredEntry entry = storedEntry(*m_store);
    QString text;
    try {
        std::function<QString()> work = [entry, key = id.toStdString()] {
            Json object = decodeEntry(entry);
            object.erase(key);
            return catalog::encodeCompactJson(object);
        };
        text = co_await decodeWork<QString>(entry.size(), std::move(work));
    } catch (...) {
        co_return fail(QStringLiteral("Could not remove the download: the downloads entry cannot be read"),
                       std::current_exception());
    }
    auto written = co_await m_store->setString(keys::downloadsDatabase, std::move(text));
    if (!written)
        co_return std::unexpected(std::move(written.error()));
    m_activeDownloads.remove(id);
    co_return true;
}

void DownloadRecordStore::endLive(const QString &id)
{
    if (const auto found = m_activeDownloads.constFind(id); found != m_activeDownloads.constEnd() && isLive(*found))
        m_activeDownloads.remove(id);
}

} // namespace velmo::downloads
