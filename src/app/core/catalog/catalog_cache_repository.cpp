/*
 * Keeps an offline copy of a catalogue in the preference store: a head object under the cache's
 * key and one entry per item under "<key>/items/<id>". Older heads may hold the items themselves,
 * so lookups fall back to them. Reads copy the stored values during a turn of the key's queue,
 * release it and decode on a worker thread. Changes keep the turn until their new values are
 * handed to the store, so that no other change starts from outdated text. Following a download up
 * its parents and pinning artwork are built on these reads and changes.
 */
#include "app/core/catalog/catalog_cache_repository.h"

#include "app/core/catalog/json_secrets.h"
#include "app/core/catalog/ordered_json_text.h"
#include "app/core/catalog/turn_queue.h"
#include "app/core/catalog/within_time.h"
#include "platform/http/http_client.h"
#include "platform/logging/log_category.h"
#include "platform/result/background.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace velmo::catalog {

using media::MediaItem;
using Json = nlohmann::ordered_json;

namespace {

const LogCategory kLog{QStringLiteral("CatalogCache")};
const QString kKeyPrefix = QStringLiteral("offline_catalog_v1_");
const QString kArtworkFolder = QStringLiteral("/offline_catalog");
// 33,554,432 bytes, passed to the HTTP client as the largest response an artwork download may
// have.
constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;

// Changes of one cache run one after another, whichever instance asks: instances are made per
// source and user and may overlap while the active source changes. UI thread only.
std::shared_ptr<TurnQueue> turnsFor(const QString &key)
{
    // Entries are never removed. Dropping one while a turn is still held would give the next
    // caller a fresh queue, and two changes of the same cache could overlap.
    static QHash<QString, std::shared_ptr<TurnQueue>> queues;
    auto &queue = queues[key];
    if (!queue)
        queue = std::make_shared<TurnQueue>();
    return queue;
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}

// Joins texts without losing where one ends: ("ab", "c") and ("a", "bc") give different arrays,
// where plain concatenation would give "abc" for both.
QString compactArray(std::initializer_list<QString> texts)
{
    Json array = Json::array();
    for (const auto &text : texts)
        array.push_back(toStd(text));
    return encodeCompactJson(array);
}

// A value as the preference store holds it: its text, or its JSON when it was kept in another
// form.
struct StoredValue {
    std::optional<QString> text;
    std::optional<Json> json;
};

StoredValue storedValue(const storage::PreferenceStore &store, const QString &key)
{
    if (auto text = store.getString(key))
        return {std::move(text), std::nullopt};
    return {std::nullopt, store.getJson(key)};
}

// Any decoding or shape error is an empty object.
Json decodeObject(const StoredValue &stored)
{
    std::optional<Json> decoded;
    if (stored.text)
        decoded = decodeOrderedJson(*stored.text);
    else if (stored.json)
        decoded = *stored.json;
    // An unreadable head thus counts as an empty cache, and the next change of the head writes
    // over it.
    if (!decoded || !decoded->is_object())
        return Json::object();
    return std::move(*decoded);
}

// The pointer refers into `object` and holds only while that object is neither changed nor
// destroyed. Null covers both an absent member and one of another kind.
const Json *objectIn(const Json &object, const char *name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

// The member `name` of the cache as an object to change in place; created when absent, refused
// when it is something else.
Json &objectMember(Json &cache, const char *name)
{
    // The returned reference lies in the cache's own vector of members, so adding another member
    // to the cache may invalidate it.
    const auto found = cache.find(name);
    if (found == cache.end())
        return cache[name] = Json::object();
    if (!found->is_object())
        throw FormatError(QStringLiteral("The catalogue cache's \"") + QLatin1String(name)
                          + QStringLiteral("\" is not an object"));
    return *found;
}

// Called before a merge so that a malformed head fails the whole change with nothing written.
// Absent members pass. Reading is more lenient: assemble treats a member of the wrong kind as
// empty.
void refuseMembersOfTheWrongKind(const Json &head)
{
    for (const char *name : {"items", "libraries"}) {
        const auto found = head.find(name);
        if (found != head.end() && !found->is_object())
            throw FormatError(QStringLiteral("The catalogue cache's \"") + QLatin1String(name)
                              + QStringLiteral("\" is not an object"));
    }
}

// The item's JSON with its absent (null) members left out and no secret in its texts.
Json presentMembers(const MediaItem &item)
{
    Json out = Json::object();
    const Json all = item.toJson();
    for (const auto &[name, value] : all.items()) {
        // mergedEntries copies these members over the stored ones, so a null kept here would erase
        // a value that an earlier, fuller version of the item had left.
        if (!value.is_null())
            out[name] = value;
    }
    maskSecretTexts(out);
    return out;
}

// Appends members whose names the object may already hold, without its linear search by name.
class MemberAppender {
public:
    // Works on the vector beneath the ordered object, whose own insertion compares the name with
    // each existing member: adding 5,000 items that way takes about 12.5 million comparisons.
    // Going past that check leaves m_index as the only guard against duplicate names, so it starts
    // with the members already present.
    explicit MemberAppender(Json &object) : m_members(static_cast<Members &>(object.get_ref<Json::object_t &>()))
    {
        for (std::size_t i = 0; i < m_members.size(); ++i)
            m_index.emplace(m_members[i].first, i);
    }
    void put(std::string name, Json value)
    {
        if (const auto at = m_index.find(name); at != m_index.end()) {
            m_members[at->second].second = std::move(value);
            return;
        }
        // The size before the append is the position the new member will get. The index takes its
        // copy of the name first, because the next line moves it away.
        m_index.emplace(name, m_members.size());
        m_members.emplace_back(std::move(name), std::move(value));
    }

private:
    using Members = Json::object_t::Container;
    // Refers to the caller's object, which must not be moved or changed by other means while the
    // appender is in use, or the indexed positions no longer match.
    Members &m_members;
    std::unordered_map<std::string, std::size_t> m_index;
};

// What the store holds of one cache, taken in one turn of the event loop.
struct Snapshot {
    StoredValue head;
    std::vector<std::pair<std::string, StoredValue>> entries; // item id, its entry
};

// The cache in its one-object form: the head's members with "items" and "libraries" holding
// what the entries add to the head's own.
Json assemble(const Snapshot &snapshot)
{
    Json cache = decodeObject(snapshot.head);
    // A head without entries is returned as it is, so "items" and "libraries" may be absent from
    // the result. With at least one entry both are set.
    if (snapshot.entries.empty())
        return cache;
    // Starts from the head's own items, which the entries then override by id: with a and b in the
    // head and entries for b and c, b is replaced in place and c is appended.
    Json items = objectIn(cache, "items") ? cache["items"] : Json::object();
    Json libraries = objectIn(cache, "libraries") ? cache["libraries"] : Json::object();
    {
        // The appenders point into items and libraries, so their block ends before both are moved
        // into the cache.
        MemberAppender itemsOut(items);
        MemberAppender librariesOut(libraries);
        for (const auto &[id, value] : snapshot.entries) {
            Json entry = decodeObject(value);
            if (const auto item = entry.find("item"); item != entry.end() && item->is_object())
                itemsOut.put(id, std::move(*item));
            if (const auto library = entry.find("library"); library != entry.end() && library->is_string())
                librariesOut.put(id, std::move(*library));
        }
    }
    cache["items"] = std::move(items);
    cache["libraries"] = std::move(libraries);
    return cache;
}

// The stored entry of one item: its own value, or what a head in the one-object form holds.
Json storedEntry(const StoredValue &own, const Json &head, const std::string &id)
{
    Json entry = decodeObject(own);
    // The head is consulted only while the item has no usable entry of its own. Once remember has
    // written one, later changes of the item build on that entry and ignore the head's copy.
    if (!objectIn(entry, "item")) {
        if (const Json *items = objectIn(head, "items")) {
            if (const auto legacy = items->find(id); legacy != items->end() && legacy->is_object())
                entry["item"] = *legacy;
        }
        if (const Json *libraries = objectIn(head, "libraries")) {
            if (const auto library = libraries->find(id); library != libraries->end() && library->is_string())
                entry["library"] = *library;
        }
    }
    return entry;
}

// The new entries of the remembered items: each stored item with every member the new one has
// written over it (nested objects are replaced whole), and its library when one is given.
std::vector<std::pair<QString, QString>> mergedEntries(const Snapshot &snapshot, const QList<MediaItem> &items,
                                                       const RememberOptions &options)
{
    const Json head = decodeObject(snapshot.head);
    refuseMembersOfTheWrongKind(head);
    std::unordered_map<std::string, Json> entries;
    std::vector<std::string> order;
    for (const auto &[id, value] : snapshot.entries)
        entries.emplace(id, storedEntry(value, head, id));
    for (const auto &item : items) {
        const std::string id = toStd(item.id);
        Json &entry = entries[id];
        // An id missing from the snapshot has just been inserted as null and is filled from the
        // head alone. An id seen earlier in the list is already an object and keeps what was
        // merged so far.
        if (!entry.is_object())
            entry = storedEntry(StoredValue{}, head, id);
        // Lists each id once, in order of first appearance. For items a, b, a this gives a, b: two
        // entries, with the members of the second a written over those of the first.
        if (std::find(order.begin(), order.end(), id) == order.end())
            order.push_back(id);
        if (!objectIn(entry, "item"))
            entry["item"] = Json::object();
        Json &stored = entry["item"];
        Json present = presentMembers(item);
        for (auto &[name, value] : present.items())
            stored[name] = std::move(value);
        // Without a library the entry keeps the one it had, so remembering an item again does not
        // detach it.
        if (options.libraryId)
            entry["library"] = toStd(*options.libraryId);
    }
    std::vector<std::pair<QString, QString>> out;
    // Goes by `order` because the unordered map has no dependable sequence of its own.
    for (const auto &id : order)
        out.emplace_back(QString::fromStdString(id), encodeCompactJson(entries[id]));
    return out;
}

bool isType(const MediaItem &item, QLatin1String type)
{
    return item.type && item.type->compare(type, Qt::CaseInsensitive) == 0;
}

// Lenient by design of its checks: an absent value or one that is no array gives an empty list,
// and elements that are not strings are skipped.
QStringList textsOf(const std::optional<Json> &array)
{
    QStringList out;
    if (!array || !array->is_array())
        return out;
    for (const auto &element : *array) {
        if (element.is_string())
            out.append(QString::fromStdString(element.get<std::string>()));
    }
    return out;
}

// A one-item list, made outside the co_await expressions: g++ 12 cannot keep the array behind a
// braced list in a coroutine frame.
QList<MediaItem> alone(const MediaItem &item)
{
    return QList<MediaItem>{item};
}

// Outcome of the check before a download: the recorded file exists, it has to be fetched and its
// folder is ready, or the folder could not be made.
enum class ArtworkState { onDisk, missing, noFolder };

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// Writes the whole image or nothing: an existing file is replaced only once all of it is written.
bool writeImage(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

// m_key is computed from the members because the parameters have been moved from by then. Members
// are initialised in declaration order, so m_sourceId and m_userId must be declared before m_key.
CatalogCacheRepository::CatalogCacheRepository(std::shared_ptr<storage::PreferenceStore> store, QString sourceId,
                                               QString userId, CatalogCacheEnvironment environment)
    : m_store(std::move(store)), m_sourceId(std::move(sourceId)), m_userId(std::move(userId)),
      m_key(cacheKey(m_sourceId, m_userId)), m_environment(std::move(environment))
{
    // Later code calls documentsDir and passes the clock on without testing them, so both gaps are
    // filled here.
    if (!m_environment.documentsDir)
        m_environment.documentsDir = [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
    if (!m_environment.clock)
        m_environment.clock = Clock::system();
}

QString CatalogCacheRepository::cacheKey(const QString &sourceId, const QString &userId)
{
    // For source s1 and user u1 the array ["s1","u1"] becomes WyJzMSIsInUxIl0= after the prefix.
    // The URL alphabet has no slash, so the "/items/" that follows in item keys cannot be confused
    // with the encoded part.
    const QByteArray json = compactArray({sourceId, userId}).toUtf8();
    return kKeyPrefix + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding));
}

QString CatalogCacheRepository::artworkFolder() const
{
    return m_environment.documentsDir() + kArtworkFolder;
}

QString CatalogCacheRepository::artworkPath(const QString &itemId) const
{
    // A hash, not the Base64 of the text: long addresses would pass the 255-byte name limit.
    const QByteArray json = compactArray({m_sourceId, m_userId, itemId}).toUtf8();
    // 64 hex digits whatever the length of the id, so the file name is 68 characters with its
    // extension. Source and user are hashed too, which keeps the artwork of two users apart.
    const QByteArray digest = QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex();
    return artworkFolder() + u'/' + QString::fromLatin1(digest) + QStringLiteral(".jpg");
}

QString CatalogCacheRepository::itemKeyPrefix() const
{
    return m_key + QStringLiteral("/items/");
}

QString CatalogCacheRepository::itemKey(const QString &itemId) const
{
    return itemKeyPrefix() + itemId;
}

QCoro::Task<Json> CatalogCacheRepository::read()
{
    // Keeps the repository alive until the coroutine ends, even if its owner drops it during a
    // suspension. The other coroutines here start the same way.
    auto self = shared_from_this();
    auto turn = co_await turnsFor(m_key)->next();
    // From here to the release nothing suspends, so the head and the entries belong to the same
    // state of the store. The worker gets this copy and never touches the store itself.
    Snapshot snapshot{storedValue(*m_store, m_key), {}};
    const QString prefix = itemKeyPrefix();
    for (const auto &key : m_store->keys()) {
        // What follows the prefix is the item id: "<key>/items/42" gives 42.
        if (key.startsWith(prefix))
            snapshot.entries.emplace_back(toStd(key.mid(prefix.size())), storedValue(*m_store, key));
    }
    turn.release(); // what the changes before this one left is in hand
    std::function<Json()> work = [snapshot = std::move(snapshot)] { return assemble(snapshot); };
    auto decoding = onWorkerThread(std::move(work));
    co_return co_await decoding;
}

// The name is taken by value so that it lives in the coroutine's frame across suspensions; a
// reference could outlast the caller's string. A member that is present but null comes back as a
// JSON null, not as nullopt.
QCoro::Task<std::optional<Json>> CatalogCacheRepository::headMember(QString name)
{
    auto self = shared_from_this();
    auto turn = co_await turnsFor(m_key)->next();
    const StoredValue head = storedValue(*m_store, m_key);
    turn.release();
    std::function<std::optional<Json>()> work = [head, name = name.toStdString()] {
        Json cache = decodeObject(head);
        const auto found = cache.find(name);
        return found == cache.end() ? std::nullopt : std::optional<Json>(std::move(*found));
    };
    auto decoding = onWorkerThread(std::move(work));
    co_return co_await decoding;
}

// Reads just the head and this item's entry rather than scanning the store's keys as read does.
// Gives nullopt when neither holds an item object for the id.
QCoro::Task<std::optional<MediaItem>> CatalogCacheRepository::storedItem(QString itemId)
{
    auto self = shared_from_this();
    auto turn = co_await turnsFor(m_key)->next();
    const StoredValue head = storedValue(*m_store, m_key);
    const StoredValue own = storedValue(*m_store, itemKey(itemId));
    turn.release();
    std::function<std::optional<MediaItem>()> work = [head, own, id = itemId.toStdString()] {
        const Json entry = storedEntry(own, decodeObject(head), id);
        const Json *item = objectIn(entry, "item");
        return item ? std::optional<MediaItem>(MediaItem::fromJson(*item)) : std::nullopt;
    };
    auto reading = onWorkerThread(std::move(work));
    co_return co_await reading;
}

// Unlike the readers, keeps its turn while the worker runs. If two edits could start from the same
// head, each recording one artwork path, the later write would drop the path of the earlier one.
QCoro::Task<Result<void>> CatalogCacheRepository::changeHead(Edit edit)
{
    auto self = shared_from_this();
    auto turn = co_await turnsFor(m_key)->next();
    const StoredValue head = storedValue(*m_store, m_key);
    QString text;
    try {
        // The edit runs on the worker thread, so it may use only the cache it is given and what it
        // captured by value. If it throws, the change fails and the head stays as it was.
        std::function<QString()> work = [head, edit] {
            Json cache = decodeObject(head);
            edit(cache);
            return encodeCompactJson(cache);
        };
        auto encoding = onWorkerThread(std::move(work));
        text = co_await encoding;
    } catch (...) {
        co_return fail(QStringLiteral("Could not update the catalogue cache"), std::current_exception());
    }
    // The store shows the new text at once, so the next change may start from it now.
    auto writing = m_store->setString(m_key, std::move(text));
    turn.release();
    co_return co_await writing;
}

QCoro::Task<Result<void>> CatalogCacheRepository::remember(QList<MediaItem> items, RememberOptions options)
{
    auto self = shared_from_this();
    auto turn = co_await turnsFor(m_key)->next();
    Snapshot snapshot{storedValue(*m_store, m_key), {}};
    // An id that occurs twice in the list is read from the store once; mergedEntries then joins
    // its occurrences into one entry.
    QSet<QString> taken;
    for (const auto &item : items) {
        if (!taken.contains(item.id)) {
            taken.insert(item.id);
            snapshot.entries.emplace_back(toStd(item.id), storedValue(*m_store, itemKey(item.id)));
        }
    }
    using Changes = std::pair<std::vector<std::pair<QString, QString>>, std::optional<QString>>;
    Changes changes;
    try {
        std::function<Changes()> work = [snapshot = std::move(snapshot), items, options] {
            Changes out{mergedEntries(snapshot, items, options), std::nullopt};
            // Only this option rewrites the head. The ids of these items replace the former
            // "views" list, so an empty list of items clears it, while the head's other members
            // are kept.
            if (options.views) {
                Json head = decodeObject(snapshot.head);
                Json ids = Json::array();
                for (const auto &item : items)
                    ids.push_back(toStd(item.id));
                head["views"] = std::move(ids);
                out.second = encodeCompactJson(head);
            }
            return out;
        };
        auto merging = onWorkerThread(std::move(work));
        changes = co_await merging;
    } catch (...) {
        co_return fail(QStringLiteral("Could not update the catalogue cache"), std::current_exception());
    }
    // Every value is handed to the store in this turn: the next change starts from all of them.
    std::vector<QCoro::Task<Result<void>>> writes;
    for (auto &[id, text] : changes.first)
        writes.push_back(m_store->setString(itemKey(id), std::move(text)));
    if (changes.second)
        writes.push_back(m_store->setString(m_key, std::move(*changes.second)));
    turn.release();
    Result<void> outcome;
    // Waits for each write even after one has failed, and returns the first failure. A failed
    // result therefore does not mean that nothing was stored.
    for (auto &write : writes) {
        auto written = co_await write;
        if (!written && outcome)
            outcome = std::move(written);
    }
    co_return outcome;
}

// Stores the item, then climbs its parents until it meets one of the stored views, which is the
// library. An episode with season p, series s and view v has p and s fetched and stored, then v
// recognised; episode and series are written again with library v. Failures end the work quietly,
// and what was stored before them stays.
QCoro::Task<void> CatalogCacheRepository::rememberDownload(std::shared_ptr<IMediaRepository> catalog, MediaItem item,
                                                           QString serverUrl, QString token)
{
    auto self = shared_from_this();
    const auto clock = m_environment.clock;
    try {
        // Without a catalogue the item itself is still stored, but its parents cannot be looked
        // up.
        if (!co_await remember(alone(item)) || !catalog)
            co_return;
        const QStringList views = textsOf(co_await headMember(QStringLiteral("views")));

        std::optional<QString> library;
        QSet<QString> visited{item.id};
        std::optional<QString> next = item.parentId ? item.parentId : item.seriesId;
        for (int fetched = 0;; ++fetched) {
            // Ends the climb after kMaxParents lookups, at an item without a parent, or at an id
            // already seen. The last test stops parents that form a loop, including an item that
            // names itself.
            if (fetched >= kMaxParents || !next || visited.contains(*next))
                break;
            visited.insert(*next);
            // Tested before the lookup, so the view itself is neither fetched nor stored as an
            // item.
            if (views.contains(*next)) {
                library = next;
                break;
            }
            auto lookup = withinTime(catalog->getItem(*next), clock, kLookupTimeout);
            // Two levels of absence: an empty outer value means the time ran out and ends
            // everything, while an empty inner one means the lookup gave no item and only ends the
            // climb.
            const auto parent = co_await lookup;
            if (!parent)
                co_return; // too slow: nothing more is recorded
            if (!*parent)
                break;
            if (!co_await remember(alone(**parent)))
                co_return;
            if (isType(**parent, QLatin1String("series")))
                co_await pinArtwork((*parent)->id, serverUrl, token);
            next = (*parent)->parentId;
        }

        // Covers a series that the chain of parents did not pass through. One that was already
        // tried there is in `visited` and is not requested again, even if the lookup found
        // nothing.
        if (item.seriesId && !visited.contains(*item.seriesId)) {
            auto lookup = withinTime(catalog->getItem(*item.seriesId), clock, kLookupTimeout);
            const auto series = co_await lookup;
            if (!series)
                co_return;
            if (*series) {
                if (!co_await remember(alone(**series)))
                    co_return;
                co_await pinArtwork((*series)->id, serverUrl, token);
                // Looks one level up only, and takes precedence over a library found by the climb.
                if ((*series)->parentId && views.contains(*(*series)->parentId))
                    library = (*series)->parentId;
            }
        }

        if (!library)
            co_return;
        // The item was first stored before its library was known, so it is merged a second time to
        // add it.
        const RememberOptions inLibrary{library, false};
        if (!co_await remember(alone(item), inLibrary))
            co_return;
        if (item.seriesId) {
            // Read back from the cache because either path above may have stored it; a series that
            // was never stored is left out.
            if (const auto series = co_await storedItem(*item.seriesId))
                co_await remember(alone(*series), inLibrary);
        }
    } catch (...) {
        kLog.debug(QStringLiteral("Could not cache the download's place: ")
                   + describeException(std::current_exception()));
    }
}

// Reports a failure when there is no folder to keep artwork in. A failed download, file write or
// record is only logged and still gives success, so callers cannot take success as proof that an
// image exists.
QCoro::Task<Result<void>> CatalogCacheRepository::pinArtwork(QString itemId, QString serverUrl, QString token)
{
    auto self = shared_from_this();
    // With an empty documents path the artwork folder would become "/offline_catalog", directly
    // under the root.
    if (m_environment.documentsDir().isEmpty())
        co_return fail(QStringLiteral("There is no documents folder for the offline artwork"));
    const QString path = artworkPath(itemId);
    const QString folder = artworkFolder();
    {
        const auto artwork = co_await headMember(QStringLiteral("artwork"));
        std::optional<QString> recorded;
        if (artwork && artwork->is_object()) {
            const auto found = artwork->find(toStd(itemId));
            if (found != artwork->end() && found->is_string())
                recorded = QString::fromStdString(found->get<std::string>());
        }
        // A recorded path counts only while its file exists, so an image deleted from disk is
        // fetched again. The checks touch the disk and therefore run on the worker thread.
        std::function<ArtworkState()> check = [recorded, folder] {
            if (recorded && isFile(*recorded))
                return ArtworkState::onDisk;
            return QDir().mkpath(folder) ? ArtworkState::missing : ArtworkState::noFolder;
        };
        auto checking = onWorkerThread(std::move(check));
        const ArtworkState state = co_await checking;
        if (state == ArtworkState::onDisk)
            co_return Result<void>{};
        if (state == ArtworkState::noFolder)
            co_return fail(QStringLiteral("Could not create the offline artwork folder"));
    }

    QByteArray image;
    try {
        http::HttpClientOptions options;
        options.connectTimeout = kArtworkTimeout;
        options.receiveTimeout = kArtworkTimeout;
        options.clock = m_environment.clock;
        options.maxResponseBytes = kMaxImageBytes;
        http::HttpClient client(options);
        http::HttpRequest request;
        // Encoding keeps the id a single path segment: a/b is sent as a%2Fb.
        request.url = serverUrl + QStringLiteral("/Items/") + QString::fromLatin1(QUrl::toPercentEncoding(itemId))
            + QStringLiteral("/Images/Primary");
        request.query.set(QStringLiteral("maxWidth"), QStringLiteral("400"));
        // Sent also when empty; a null value would drop the header.
        const QByteArray tokenValue = token.isEmpty() ? QByteArray("") : token.toUtf8();
        request.headers.set("X-Emby-Token", tokenValue);
        request.responseType = http::ResponseType::Bytes;
        const auto response = co_await client.send(std::move(request));
        image = response.body;
    } catch (...) {
        kLog.debug(QStringLiteral("No artwork for ") + itemId + QStringLiteral(": ")
                   + describeException(std::current_exception()));
        // Nothing has been recorded at this point, so a later call tries the download again.
        co_return Result<void>{};
    }
    std::function<bool()> write = [path, image] { return writeImage(path, image); };
    auto writing = onWorkerThread(std::move(write));
    // The file is completed before its path is recorded, so the cache never names an image that
    // was not fully written.
    if (!co_await writing) {
        kLog.debug(QStringLiteral("Could not write the artwork of ") + itemId);
        co_return Result<void>{};
    }
    // Named: g++ 12 destroys a capturing lambda temporary in a co_await expression twice.
    Edit recordPath = [itemId, path](Json &cache) { objectMember(cache, "artwork")[toStd(itemId)] = toStd(path); };
    // If this fails the image stays on disk without a record, and the next call downloads it again
    // and replaces the file.
    const auto recorded = co_await changeHead(std::move(recordPath));
    if (!recorded)
        kLog.debug(QStringLiteral("Could not record the artwork of ") + itemId);
    co_return Result<void>{};
}

} // namespace velmo::catalog
