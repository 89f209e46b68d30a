/*
 * Presents a plain FTP or SFTP folder tree as a media catalogue, with paths as item ids. A listing
 * runs on a worker thread over its own connection, and its entries are then filtered, joined with
 * locally stored positions, sorted and paged. Playback and downloads take another path: the stream
 * proxy is started, given the credentials and asked for the address of the file. Both paths use
 * the same kept SFTP host key, which is stored once and then expected on later connections. Calls
 * that wait hold the shared state themselves, so they can finish after the repository is gone.
 * Features a file share cannot offer answer at once with an empty value, a plain success or a
 * failure.
 */
#include "app/core/catalog/ftp_sftp_media_repository.h"

#include "platform/files/blocking_pool.h"
#include "platform/files/ftp_client.h"
#include "platform/files/sftp_client.h"
#include "platform/logging/log_category.h"

#include <algorithm>

namespace velmo::catalog {

using media::MediaItem;

namespace {

const LogCategory kLog{QStringLiteral("FtpSftpRepo")};

// The host key travels with the entries because the connection is already closed when getItems
// decides whether to keep the key.
struct FolderListing {
    QList<files::RemoteEntry> entries;
    std::optional<files::SshHostKey> hostKey; // SFTP: the key the server presented
};

// Blocking: runs on the file-share pool. Opens a connection, lists, closes.
Result<FolderListing> listFolder(const ShareAddress &address, const QString &path,
                                 const std::optional<files::SshHostKey> &expectedKey, bool keptKeyUnreadable)
{
    if (address.scheme == QLatin1String("sftp")) {
        files::SftpLogin login;
        login.host = address.host;
        login.port = address.port;
        login.user = address.user;
        login.password = address.password;
        login.expectedHostKey = expectedKey;
        // With an unreadable kept key expectedHostKey is empty, just as when no key was kept; this
        // flag is what lets the login tell the two apart.
        login.keptKeyUnreadable = keptKeyUnreadable;
        login.connectTimeout = FtpSftpMediaRepository::kConnectTimeout;
        auto connection = files::SftpConnection::open(login);
        if (!connection)
            return std::unexpected(connection.error());
        auto entries = (*connection)->listDirectory(path);
        if (!entries)
            return std::unexpected(entries.error());
        // The key has to be read here, while the connection is still open in this scope; it closes
        // when the function returns.
        return FolderListing{std::move(*entries), (*connection)->hostKey()};
    }
    files::FtpLogin login;
    login.host = address.host;
    login.port = address.port;
    login.user = address.user;
    login.password = address.password;
    login.timeout = FtpSftpMediaRepository::kConnectTimeout;
    files::FtpClient client(login);
    auto entries = client.listDirectory(path);
    if (!entries)
        return std::unexpected(entries.error());
    // FTP has no host key, and the empty value makes getItems skip the step that keeps one.
    return FolderListing{std::move(*entries), std::nullopt};
}

// The host key kept for an SFTP source: none yet, a key, or a stored value that cannot be read.
struct KeptHostKey {
    std::optional<files::SshHostKey> key;
    bool unreadable = false;
    // What the stream proxy is handed: the key's text, or the stored text as it is, which the
    // proxy cannot read either and so refuses.
    std::optional<QString> text;
};

KeptHostKey keptHostKey(const storage::PreferenceStore &store, const QString &sourceId)
{
    const QString name = sources::sftpHostKeyPreferenceKey(sourceId);
    // Presence is tested apart from the value, so an entry that exists but yields no string still
    // goes through parsing below instead of counting as "no key kept".
    if (!store.contains(name))
        return {};
    const QString text = store.getString(name).value_or(QString());
    if (auto key = files::SshHostKey::fromString(text)) {
        // Taken before the key is moved: the braced result is evaluated left to right, so calling
        // toString() inside it would read a moved-from key.
        const QString keyText = key->toString();
        return {std::move(key), false, keyText};
    }
    // Never taken as "no key kept": that would trust whatever key the server shows.
    kLog.warning(QStringLiteral("The host key kept for ") + sourceId
                 + QStringLiteral(" cannot be read; connections to it are refused"));
    return {std::nullopt, true, text};
}

// The parameters are taken by value because one caller, the proxy's key handler, does not wait for
// the task; references could dangle once the write suspends.
QCoro::Task<void> keepHostKey(std::shared_ptr<storage::PreferenceStore> store, QString sourceId, QString key)
{
    const QString name = sources::sftpHostKeyPreferenceKey(sourceId);
    if (store->contains(name))
        co_return; // only the first key is kept; a changed one is refused, never replaced
    auto writing = store->setString(name, key);
    const auto written = co_await writing;
    if (!written)
        kLog.warning(QStringLiteral("Could not keep the host key of ") + sourceId + QStringLiteral(": ")
                     + written.error().message());
}

// The constructor drops this task without waiting, so errors have to be caught and logged here;
// nobody else would see them.
QCoro::Task<void> startProxyInBackground(std::shared_ptr<network::FtpSftpStreamProxy> proxy)
{
    try {
        // start() is called while the pointer is still held; only then is this coroutine's share
        // given up, leaving the repository and other owners to decide how long the proxy lives.
        auto starting = proxy->start();
        proxy.reset(); // waiting does not keep the proxy alive
        co_await starting;
    } catch (...) {
        kLog.error(QStringLiteral("Failed to start stream proxy: ") + describeException(std::current_exception()));
    }
}

// A run time of 0 is an unknown one.
std::optional<qint64> runTimeOf(const std::optional<media::LocalPlaybackProgress> &progress)
{
    return progress && progress->totalTicks > 0 ? std::optional<qint64>(progress->totalTicks) : std::nullopt;
}

media::UserData userDataOf(const std::optional<media::LocalPlaybackProgress> &progress)
{
    media::UserData data;
    data.playbackPositionTicks = progress ? progress->positionTicks : 0;
    // The test for at least one tick keeps an unknown run time out of the division. The comparison
    // is strict: position 95 of 100 counts as played, 90 of 100 does not, and without stored
    // progress the item is unplayed at position 0.
    data.played = progress && progress->totalTicks >= 1
        && static_cast<double>(progress->positionTicks) / static_cast<double>(progress->totalTicks) > 0.9;
    if (progress)
        data.lastPlayedDate = progress->lastPlayedDate;
    return data;
}

// Avoids a double slash under the root: "/" and "a.mkv" give "/a.mkv", "/films" and "a.mkv" give
// "/films/a.mkv". The result is also the key of the stored progress, so a change in its spelling
// would lose the positions saved so far.
QString childPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// Empty parts are skipped, so "/films/a/" gives "a". The root "/" has no parts left and is
// returned whole, which still gives it a name.
QString lastPathPart(const QString &id)
{
    const auto parts = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? id : parts.last();
}

// Text without the separator comes back whole, and text ending in it gives an empty string, unlike
// lastPathPart.
QString afterLast(const QString &text, QChar separator)
{
    const auto at = text.lastIndexOf(separator);
    return at < 0 ? text : text.mid(at + 1);
}

// Lets methods that already know their answer meet the asynchronous interface. The value is a
// by-value parameter and so lives in the coroutine itself, not in the caller's frame.
template <class T>
QCoro::Task<Result<T>> ready(Result<T> value)
{
    co_return value;
}

QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

ShareAddress shareAddressOf(const sources::MediaServer &source)
{
    ShareAddress address;
    address.scheme = source.type == sources::ServerType::sftp ? QStringLiteral("sftp") : QStringLiteral("ftp");
    QString rest = source.url.trimmed();
    for (const auto prefix : {QLatin1String("sftp://"), QLatin1String("ftp://")})
        if (rest.startsWith(prefix, Qt::CaseInsensitive))
            rest = rest.mid(prefix.size());
    if (rest.startsWith(QLatin1Char('['))) {
        // For "[::1]:22" the bracket closes at index 4, so three characters from index 1 give
        // "::1". Without a closing bracket everything after the opening one is the host.
        const auto close = rest.indexOf(QLatin1Char(']'));
        address.host = close < 0 ? rest.mid(1) : rest.mid(1, close - 1);
    } else {
        // Cutting at the colon and then at the slash covers both "nas:2121/films" and "nas/films",
        // which each give "nas".
        address.host = rest.section(QLatin1Char(':'), 0, 0).section(QLatin1Char('/'), 0, 0);
    }
    address.port = source.port.value_or(address.scheme == QLatin1String("sftp") ? 22 : 21);
    address.user = source.username.value_or(QString());
    address.password = source.password.value_or(QString());
    return address;
}

// The extensions include their dot, so "clip.TS" matches but "charts" does not. getItems filters
// files with this and getItem derives the item type from it, so a new extension takes effect in
// both.
bool isVideoFileName(const QString &name)
{
    static const QLatin1String extensions[] = {QLatin1String(".mp4"),  QLatin1String(".mkv"),  QLatin1String(".avi"),
                                               QLatin1String(".mov"),  QLatin1String(".webm"), QLatin1String(".ts"),
                                               QLatin1String(".m2ts"), QLatin1String(".flv")};
    return std::any_of(std::begin(extensions), std::end(extensions),
                       [&](QLatin1String extension) { return name.endsWith(extension, Qt::CaseInsensitive); });
}

FtpSftpMediaRepository::FtpSftpMediaRepository(sources::MediaServer source,
                                               std::shared_ptr<storage::PreferenceStore> store,
                                               std::shared_ptr<network::FtpSftpStreamProxy> proxy,
                                               std::shared_ptr<Clock> clock)
{
    // Has to be worked out before the source is moved into the shared state below.
    const ShareAddress address = shareAddressOf(source);
    m_shared = std::make_shared<const Shared>(
        Shared{std::move(source), address, store, LocalPlaybackProgressRepository(store, std::move(clock))});
    m_proxy = std::move(proxy);
    // The task runs on after its handle is dropped. proxyAddressOf calls start() again and waits
    // for it, so an early request does not depend on this call having finished.
    startProxyInBackground(m_proxy);
}

media::SourceCapabilities FtpSftpMediaRepository::capabilities() const
{
    return media::SourceCapabilities::fileShare();
}

// A share has one library, its root folder. The id is the path that getItems later receives as
// parentId; a missing or empty root path becomes "/".
QCoro::Task<Result<QList<MediaItem>>> FtpSftpMediaRepository::getUserViews()
{
    MediaItem library;
    const auto &root = m_shared->source.rootPath;
    library.id = root && !root->isEmpty() ? *root : QStringLiteral("/");
    library.name = m_shared->source.name;
    library.type = QStringLiteral("Folder");
    library.collectionType = QStringLiteral("files");
    return ready(Result<QList<MediaItem>>(QList<MediaItem>{library}));
}

QCoro::Task<Result<QList<MediaItem>>> FtpSftpMediaRepository::getItems(QString parentId, ItemsQuery query)
{
    // This copy keeps the state alive across the waits below. The repository may be destroyed
    // meanwhile, so code after the first co_await must use the copy and not the members.
    const auto shared = m_shared;
    const bool sftp = shared->address.scheme == QLatin1String("sftp");
    // The preference store is read here, before the work moves to the worker thread, which gets
    // only copies of the address, the path and the key.
    const KeptHostKey kept = sftp ? keptHostKey(*shared->store, shared->source.id) : KeptHostKey{};
    const auto expected = kept.key;
    const bool unreadable = kept.unreadable;
    // Tasks are named before they are awaited: g++ 12 destroys temporaries of a co_await
    // expression twice.
    const ShareAddress address = shared->address;
    auto listingTask = files::runBlocking(
        [address, parentId, expected, unreadable] { return listFolder(address, parentId, expected, unreadable); });
    const auto listing = co_await listingTask;
    if (!listing) {
        kLog.error(QStringLiteral("Error listing items in ") + parentId + QStringLiteral(": ")
                   + listing.error().message());
        co_return fail(QStringLiteral("Failed to list remote directory: ") + listing.error().message(),
                       listing.error().error());
    }
    // Trusted only now that the password was taken, and only when none was kept.
    if (sftp && !expected && !unreadable && listing->hostKey) {
        auto keeping = keepHostKey(shared->store, shared->source.id, listing->hostKey->toString());
        co_await keeping;
    }

    QList<MediaItem> items;
    for (const auto &entry : listing->entries) {
        // These entries stand for the folder itself and its parent; listing them would let
        // browsing loop or climb upwards.
        if (entry.name == QLatin1String(".") || entry.name == QLatin1String(".."))
            continue;
        const bool folder = entry.isDirectory();
        if (!folder && !isVideoFileName(entry.name))
            continue;
        MediaItem item;
        // The full path serves as id everywhere: for listing a subfolder, for looking up progress
        // and for addressing the file through the proxy.
        item.id = childPath(parentId, entry.name);
        item.name = entry.name;
        item.type = folder ? QStringLiteral("Folder") : QStringLiteral("Movie");
        if (!folder)
            item.size = entry.size;
        const auto progress = shared->progress.getProgress(shared->source.id, item.id);
        if (!folder)
            item.runTimeTicks = runTimeOf(progress);
        item.userData = userDataOf(progress);
        items.append(std::move(item));
    }
    // Folders first, then by name as plain code units ("B" before "a").
    std::stable_sort(items.begin(), items.end(), [](const MediaItem &a, const MediaItem &b) {
        const bool aFolder = a.type == QLatin1String("Folder");
        const bool bFolder = b.type == QLatin1String("Folder");
        if (aFolder != bFolder)
            return aFolder;
        return a.name.value_or(QString()) < b.name.value_or(QString());
    });
    // Paging happens after the whole folder was listed and sorted, so every page costs a full
    // listing. Of 10 items, start 8 and limit 5 give the last 2; a start past the end gives an
    // empty page, and a negative start counts as 0.
    const qsizetype skip = std::clamp<qint64>(query.startIndex, 0, items.size());
    QList<MediaItem> page = items.mid(skip);
    // No limit means the rest of the list, while a negative one is treated as 0 and gives an empty
    // page.
    if (query.limit)
        page = page.mid(0, std::max<qint64>(0, *query.limit));
    co_return page;
}

// Answers from the path alone without connecting, so success does not show that the file exists.
// Folder or video is judged by the name's extension, and size and run time stay unset.
QCoro::Task<Result<MediaItem>> FtpSftpMediaRepository::getItem(QString itemId)
{
    MediaItem item;
    item.id = itemId;
    item.name = lastPathPart(itemId);
    item.type = isVideoFileName(*item.name) ? QStringLiteral("Movie") : QStringLiteral("Folder");
    item.userData = userDataOf(m_shared->progress.getProgress(m_shared->source.id, itemId));
    return ready(Result<MediaItem>(std::move(item)));
}

QCoro::Task<Result<QList<MediaItem>>> FtpSftpMediaRepository::getResumeItems(QString)
{
    const auto all = m_shared->progress.getAllProgress(m_shared->source.id);
    QList<MediaItem> items;
    // When the store yields no list, the result is an empty success, not an error.
    for (const auto &progress : all.value_or(QList<media::LocalPlaybackProgress>{})) {
        if (progress.positionTicks < 1)
            continue;
        // A run time of 0 is unknown: the first test keeps it out of the division and the item
        // stays in the list. With a known one, 50 of 100 is listed and 90 of 100 is left out as
        // finished.
        if (progress.totalTicks != 0
            && static_cast<double>(progress.positionTicks) / static_cast<double>(progress.totalTicks) >= 0.9)
            continue;
        MediaItem item;
        item.id = progress.itemId;
        item.name = afterLast(progress.itemId, QLatin1Char('/'));
        item.type = QStringLiteral("Movie");
        item.runTimeTicks = runTimeOf(progress);
        media::UserData data;
        data.playbackPositionTicks = progress.positionTicks;
        data.played = false;
        data.lastPlayedDate = progress.lastPlayedDate;
        item.userData = data;
        items.append(std::move(item));
    }
    return ready(Result<QList<MediaItem>>(std::move(items)));
}

// Folders and files carry no library data such as series or seasons, so this and the related
// lookups below succeed with nothing in them, and callers need no special case for file shares.
QCoro::Task<Result<QList<MediaItem>>> FtpSftpMediaRepository::getLatestItems(QString)
{
    return ready(Result<QList<MediaItem>>(QList<MediaItem>{}));
}

QCoro::Task<Result<QList<MediaItem>>> FtpSftpMediaRepository::getNextUpItems(QString)
{
    return ready(Result<QList<MediaItem>>(QList<MediaItem>{}));
}

QCoro::Task<Result<std::optional<MediaItem>>> FtpSftpMediaRepository::getNextUpEpisode(QString)
{
    return ready(Result<std::optional<MediaItem>>(std::nullopt));
}

QCoro::Task<Result<QList<MediaItem>>> FtpSftpMediaRepository::getSeasons(QString)
{
    return ready(Result<QList<MediaItem>>(QList<MediaItem>{}));
}

QCoro::Task<Result<QList<MediaItem>>> FtpSftpMediaRepository::getEpisodes(QString, QString)
{
    return ready(Result<QList<MediaItem>>(QList<MediaItem>{}));
}

QCoro::Task<Result<std::optional<MediaItem>>> FtpSftpMediaRepository::getNextEpisode(MediaItem)
{
    return ready(Result<std::optional<MediaItem>>(std::nullopt));
}

QCoro::Task<Result<std::optional<MediaItem>>> FtpSftpMediaRepository::getPreviousEpisode(MediaItem)
{
    return ready(Result<std::optional<MediaItem>>(std::nullopt));
}

// Hands back the item it was given, whatever its type; there is no series or season to resolve to
// an episode.
QCoro::Task<std::optional<MediaItem>> FtpSftpMediaRepository::getPlayableItem(MediaItem item)
{
    co_return std::optional<MediaItem>(std::move(item));
}

// Quality and audio stream are ignored, since the proxy address stands for the file as it is on
// the share.
QCoro::Task<QString> FtpSftpMediaRepository::getStreamUrl(QString itemId, settings::QualityProfile,
                                                          std::optional<qint64>)
{
    return proxyAddressOf(std::move(itemId), true);
}

QCoro::Task<QString> FtpSftpMediaRepository::proxyAddressOf(QString itemId, bool toPlay)
{
    const auto shared = m_shared;
    // Held weakly across the waits: the proxy ends with its container, whatever is pending.
    const std::weak_ptr<network::FtpSftpStreamProxy> weakProxy = m_proxy;
    // Called anew for each use, because the proxy may end during any wait. It returns a strong
    // reference that lives only for the calling expression, and throws when the proxy is gone or
    // has no port.
    const auto available = [&weakProxy] {
        auto proxy = weakProxy.lock();
        if (!proxy || !proxy->port())
            throw StateError(QStringLiteral("Stream proxy is not available"));
        return proxy;
    };
    // The member is used before the first wait, while the repository is still there; after it only
    // local copies are read. An error from start() passes through the co_await to the caller.
    auto starting = m_proxy->start();
    co_await starting;

    const ShareAddress &address = shared->address;
    const bool sftp = address.scheme == QLatin1String("sftp");
    network::StreamCredentials credentials{address.scheme, address.host, address.port, address.user, address.password};
    // Stays empty for FTP, which has no key to report.
    network::HostKeyHandler onFirstKey;
    if (sftp) {
        credentials.hostKey = keptHostKey(*shared->store, shared->source.id).text;
        // The proxy may hold the handler for long, so it refers to the store weakly. While a key
        // is being written, keepHostKey holds its own strong reference.
        std::weak_ptr<storage::PreferenceStore> store = shared->store;
        onFirstKey = [store, id = shared->source.id](const QString &key) {
            if (const auto alive = store.lock())
                keepHostKey(alive, id, key);
        };
    }
    const network::StreamTarget target{address.scheme, address.host, address.port, address.user, itemId};
    auto registering = available()->registerCredentials(std::move(credentials), std::move(onFirstKey));
    // Right behind the credentials, which the worker takes first: it need not wait for this
    // side to hear that it has them.
    if (toPlay)
        available()->readAhead(target);
    co_await registering;
    // Asks for the proxy once more, as it may have ended while the registration was awaited.
    co_return available()->addressOf(target);
}

QCoro::Task<QString> FtpSftpMediaRepository::getDownloadUrl(QString itemId, std::optional<qint64>,
                                                            settings::QualityProfile)
{
    return proxyAddressOf(std::move(itemId), false);
}

QCoro::Task<Result<media::PlaybackInfo>> FtpSftpMediaRepository::getPlaybackInfo(QString itemId,
                                                                                 PlaybackInfoOptions options)
{
    // Declared outside the try block because the result is built after it. proxyAddressOf reports
    // errors by throwing, while this method's callers expect a failed Result, so the exception is
    // converted here.
    QString address;
    try {
        auto addressing = proxyAddressOf(itemId, options.toPlay);
        address = co_await addressing;
    } catch (...) {
        co_return fail(describeException(std::current_exception()), std::current_exception());
    }
    media::MediaSource source;
    source.id = itemId;
    // "/films/a.mkv" gives "mkv"; a path without a dot gives the whole path.
    source.container = afterLast(itemId, QLatin1Char('.'));
    // Although it sits in the transcoding field, this is the proxy's address of the unconverted
    // file; supportsTranscoding is false below.
    source.transcodingUrl = address;
    source.supportsDirectStream = true;
    source.supportsDirectPlay = true;
    source.supportsTranscoding = false;
    // Set to an empty list because nothing here has looked into the file to learn its tracks.
    source.mediaStreams = QList<media::MediaStream>{};
    media::PlaybackInfo info;
    info.mediaSources = {source};
    co_return info;
}

// Nothing is stored at the start; a position first reaches the store with a progress or stop
// report.
QCoro::Task<void> FtpSftpMediaRepository::reportPlaybackStart(QString)
{
    return nothing();
}

QCoro::Task<void> FtpSftpMediaRepository::reportPlaybackProgress(QString itemId, qint64 positionTicks, bool)
{
    const auto shared = m_shared;
    // The run time is not known at this point, so 0 is passed, the value runTimeOf reads as
    // unknown. The paused flag has no effect on what is saved.
    auto saving = shared->progress.saveProgress(shared->source.id, itemId, positionTicks, 0);
    co_await saving;
}

QCoro::Task<void> FtpSftpMediaRepository::reportPlaybackStopped(QString itemId, qint64 positionTicks)
{
    const auto shared = m_shared;
    // Saves just as a progress report does, so the stop position goes under the same source and
    // item.
    auto saving = shared->progress.saveProgress(shared->source.id, itemId, positionTicks, 0);
    co_await saving;
}

// Reports success without storing anything, as do the two methods below, so later listings stay
// the same. The played mark in a listing comes from the stored position in userDataOf, not from
// togglePlayed.
QCoro::Task<Result<void>> FtpSftpMediaRepository::toggleFavorite(QString, bool)
{
    return ready(Result<void>());
}

QCoro::Task<Result<void>> FtpSftpMediaRepository::togglePlayed(QString, bool)
{
    return ready(Result<void>());
}

QCoro::Task<Result<void>> FtpSftpMediaRepository::updateItemRating(QString, std::optional<double>)
{
    return ready(Result<void>());
}

// Fails where the lookups above return empty lists, so a caller can tell an unsupported search
// from one without matches.
QCoro::Task<Result<media::SearchResults>> FtpSftpMediaRepository::searchItems(QString, qint64)
{
    return ready(Result<media::SearchResults>(fail(QStringLiteral("Search is not supported for this source"))));
}

QCoro::Task<Result<QList<MediaItem>>> FtpSftpMediaRepository::getGenres(QString)
{
    return ready(Result<QList<MediaItem>>(QList<MediaItem>{}));
}

// Also a failure and not a count of zero, which would read as an empty library.
QCoro::Task<Result<media::LibraryCounts>> FtpSftpMediaRepository::getLibraryCounts(QString, std::optional<QString>)
{
    return ready(Result<media::LibraryCounts>(fail(QStringLiteral("Library counts are unavailable for directories"))));
}

// A success without a value: the item simply has no known intro, and playback need not handle an
// error.
QCoro::Task<Result<std::optional<media::IntroTimestamps>>> FtpSftpMediaRepository::getIntroTimestamps(QString)
{
    return ready(Result<std::optional<media::IntroTimestamps>>(std::nullopt));
}

} // namespace velmo::catalog
