#include "app/core/catalog/catalog_cache_repository.h"

#include "app/core/catalog/background_work.h"
#include "app/core/catalog/ordered_json_text.h"
#include "app/core/catalog/turn_queue.h"
#include "app/core/catalog/within_time.h"
#include "platform/http/http_client.h"
#include "platform/logging/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace velmo::catalog {

using media::MediaItem;
using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[CatalogCache] ");
const QString kKeyPrefix = QStringLiteral("offline_catalog_v1_");
const QString kArtworkFolder = QStringLiteral("/offline_catalog");
constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;

// Changes of one cache run one after another, whichever instance asks: instances are made per
// source and user and may overlap while the active source changes. UI thread only.
std::shared_ptr<TurnQueue> turnsFor(const QString &key)
{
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

QString compactArray(std::initializer_list<QString> texts)
{
    Json array = Json::array();
    for (const auto &text : texts)
        array.push_back(toStd(text));
    return encodeCompactJson(array);
}

// The cache as the preference store holds it: its text, or its JSON when it was kept in another
// form.
struct StoredCache {
    std::optional<QString> text;
    std::optional<Json> json;
};

StoredCache storedCache(const storage::PreferenceStore &store, const QString &key)
{
    if (auto text = store.getString(key))
        return {std::move(text), std::nullopt};
    return {std::nullopt, store.getJson(key)};
}

// Any decoding or shape error is an empty cache.
Json decodeCache(const StoredCache &stored)
{
    std::optional<Json> decoded;
    if (stored.text)
        decoded = decodeOrderedJson(*stored.text);
    else if (stored.json)
        decoded = *stored.json;
    if (!decoded || !decoded->is_object())
        return Json::object();
    return std::move(*decoded);
}

// The member `name` of the cache as an object to change in place; created when absent, refused
// when it is something else.
Json &objectMember(Json &cache, const char *name)
{
    const auto found = cache.find(name);
    if (found == cache.end())
        return cache[name] = Json::object();
    if (!found->is_object())
        throw FormatError(QStringLiteral("The catalogue cache's \"") + QLatin1String(name)
                          + QStringLiteral("\" is not an object"));
    return *found;
}

// The item's JSON with its absent (null) members left out.
Json presentMembers(const MediaItem &item)
{
    Json out = Json::object();
    const Json all = item.toJson();
    for (const auto &[name, value] : all.items()) {
        if (!value.is_null())
            out[name] = value;
    }
    return out;
}

void mergeItems(Json &cache, const QList<MediaItem> &items, const RememberOptions &options)
{
    objectMember(cache, "items");
    objectMember(cache, "libraries");
    // Looked up again once both exist: adding a member may move the others.
    Json &stored = objectMember(cache, "items");
    Json &libraries = objectMember(cache, "libraries");
    for (const auto &item : items) {
        const std::string id = toStd(item.id);
        Json &entry = stored[id];
        if (!entry.is_object())
            entry = Json::object();
        Json present = presentMembers(item);
        for (auto &[name, value] : present.items())
            entry[name] = std::move(value);
        if (options.libraryId)
            libraries[id] = toStd(*options.libraryId);
    }
    // "views" may be new: added only now that the references above are no longer used.
    if (options.views) {
        Json ids = Json::array();
        for (const auto &item : items)
            ids.push_back(toStd(item.id));
        cache["views"] = std::move(ids);
    }
}

bool isType(const MediaItem &item, QLatin1String type)
{
    return item.type && item.type->compare(type, Qt::CaseInsensitive) == 0;
}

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

CatalogCacheRepository::CatalogCacheRepository(std::shared_ptr<storage::PreferenceStore> store, QString sourceId,
                                               QString userId, CatalogCacheEnvironment environment)
    : m_store(std::move(store)),
      m_sourceId(std::move(sourceId)),
      m_userId(std::move(userId)),
      m_key(cacheKey(m_sourceId, m_userId)),
      m_environment(std::move(environment))
{
    if (!m_environment.documentsDir)
        m_environment.documentsDir = [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
    if (!m_environment.clock)
        m_environment.clock = Clock::system();
}

QString CatalogCacheRepository::cacheKey(const QString &sourceId, const QString &userId)
{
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
    const QByteArray digest = QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex();
    return artworkFolder() + u'/' + QString::fromLatin1(digest) + QStringLiteral(".jpg");
}

QCoro::Task<Json> CatalogCacheRepository::read()
{
    auto self = shared_from_this();
    auto turn = co_await turnsFor(m_key)->next();
    const StoredCache stored = storedCache(*m_store, m_key);
    turn.release(); // what the changes before this one left is in hand
    std::function<Json()> work = [stored] { return decodeCache(stored); };
    auto decoding = onWorkerThread<Json>(std::move(work));
    co_return co_await decoding;
}

QCoro::Task<std::optional<Json>> CatalogCacheRepository::member(QString name)
{
    auto self = shared_from_this();
    auto turn = co_await turnsFor(m_key)->next();
    const StoredCache stored = storedCache(*m_store, m_key);
    turn.release();
    std::function<std::optional<Json>()> work = [stored, name = name.toStdString()] {
        Json cache = decodeCache(stored);
        const auto found = cache.find(name);
        return found == cache.end() ? std::nullopt : std::optional<Json>(std::move(*found));
    };
    auto decoding = onWorkerThread<std::optional<Json>>(std::move(work));
    co_return co_await decoding;
}

QCoro::Task<Result<void>> CatalogCacheRepository::change(Edit edit)
{
    auto self = shared_from_this();
    auto turn = co_await turnsFor(m_key)->next();
    const StoredCache stored = storedCache(*m_store, m_key);
    QString text;
    try {
        std::function<QString()> work = [stored, edit] {
            Json cache = decodeCache(stored);
            edit(cache);
            return encodeCompactJson(cache);
        };
        auto encoding = onWorkerThread<QString>(std::move(work));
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
    return change([items = std::move(items), options = std::move(options)](Json &cache) {
        mergeItems(cache, items, options);
    });
}

QCoro::Task<void> CatalogCacheRepository::rememberDownload(std::shared_ptr<IMediaRepository> catalog, MediaItem item,
                                                           QString serverUrl, QString token)
{
    auto self = shared_from_this();
    const auto clock = m_environment.clock;
    try {
        if (!co_await remember(alone(item)) || !catalog)
            co_return;
        const QStringList views = textsOf(co_await member(QStringLiteral("views")));

        std::optional<QString> library;
        QSet<QString> visited{item.id};
        std::optional<QString> next = item.parentId ? item.parentId : item.seriesId;
        for (int fetched = 0;; ++fetched) {
            if (fetched >= kMaxParents || !next || visited.contains(*next))
                break;
            visited.insert(*next);
            if (views.contains(*next)) {
                library = next;
                break;
            }
            auto lookup = withinTime(catalog->getItem(*next), clock, kLookupTimeout);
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

        if (item.seriesId && !visited.contains(*item.seriesId)) {
            auto lookup = withinTime(catalog->getItem(*item.seriesId), clock, kLookupTimeout);
            const auto series = co_await lookup;
            if (!series)
                co_return;
            if (*series) {
                if (!co_await remember(alone(**series)))
                    co_return;
                co_await pinArtwork((*series)->id, serverUrl, token);
                if ((*series)->parentId && views.contains(*(*series)->parentId))
                    library = (*series)->parentId;
            }
        }

        if (!library)
            co_return;
        const RememberOptions inLibrary{library, false};
        if (!co_await remember(alone(item), inLibrary))
            co_return;
        if (item.seriesId) {
            const auto items = co_await member(QStringLiteral("items"));
            if (items && items->is_object()) {
                const auto entry = items->find(toStd(*item.seriesId));
                if (entry != items->end() && entry->is_object())
                    co_await remember(alone(MediaItem::fromJson(*entry)), inLibrary);
            }
        }
    } catch (...) {
        logger().debug(kTag + QStringLiteral("Could not cache the download's place: ")
                       + describeException(std::current_exception()));
    }
}

QCoro::Task<Result<void>> CatalogCacheRepository::pinArtwork(QString itemId, QString serverUrl, QString token)
{
    auto self = shared_from_this();
    if (m_environment.documentsDir().isEmpty())
        co_return fail(QStringLiteral("There is no documents folder for the offline artwork"));
    const QString path = artworkPath(itemId);
    const QString folder = artworkFolder();
    {
        const auto artwork = co_await member(QStringLiteral("artwork"));
        std::optional<QString> recorded;
        if (artwork && artwork->is_object()) {
            const auto found = artwork->find(toStd(itemId));
            if (found != artwork->end() && found->is_string())
                recorded = QString::fromStdString(found->get<std::string>());
        }
        std::function<bool()> check = [recorded, folder] {
            if (recorded && isFile(*recorded))
                return true;
            QDir().mkpath(folder);
            return false;
        };
        auto checking = onWorkerThread<bool>(std::move(check));
        if (co_await checking)
            co_return Result<void>{};
    }
    if (!QFileInfo(folder).isDir())
        co_return fail(QStringLiteral("Could not create the offline artwork folder"));

    QByteArray image;
    try {
        http::HttpClientOptions options;
        options.connectTimeout = kArtworkTimeout;
        options.receiveTimeout = kArtworkTimeout;
        options.clock = m_environment.clock;
        options.maxResponseBytes = kMaxImageBytes;
        http::HttpClient client(options);
        http::HttpRequest request;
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
        logger().debug(kTag + QStringLiteral("No artwork for ") + itemId + QStringLiteral(": ")
                       + describeException(std::current_exception()));
        co_return Result<void>{};
    }
    std::function<bool()> write = [path, image] { return writeImage(path, image); };
    auto writing = onWorkerThread<bool>(std::move(write));
    if (!co_await writing) {
        logger().debug(kTag + QStringLiteral("Could not write the artwork of ") + itemId);
        co_return Result<void>{};
    }
    // Named: g++ 12 destroys a capturing lambda temporary in a co_await expression twice.
    Edit recordPath = [itemId, path](Json &cache) { objectMember(cache, "artwork")[toStd(itemId)] = toStd(path); };
    const auto recorded = co_await change(std::move(recordPath));
    if (!recorded)
        logger().debug(kTag + QStringLiteral("Could not record the artwork of ") + itemId);
    co_return Result<void>{};
}

} // namespace velmo::catalog
