// The FTP and SFTP catalogue against real sshd and FTP servers on 127.0.0.1: listings, host keys,
// failures, positions, and addresses that the stream proxy serves.

#include "app/core/catalog/ftp_sftp_media_repository.h"
#include "platform/logging/logger.h"
#include "platform/storage/in_memory_preference_store.h"
#include "proxy_test_support.h"
#include "support/await_task.h"
#include "support/ftp_test_server.h"
#include "support/sftp_test_server.h"
#include "support/sources_fixture.h"

#include <QFile>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::catalog;
using namespace velmo::test;
using media::MediaItem;
using sources::MediaServer;
using sources::ServerType;

namespace {

// Keeps the order of the items, so one comparison covers both which items are listed and how they
// are sorted.
QStringList idsOf(const QList<MediaItem> &items)
{
    QStringList ids;
    for (const auto &item : items)
        ids.append(item.id);
    return ids;
}

// Returns a pointer into the list, or null when the id is absent. The list must outlive the
// pointer, so callers keep it in a named variable.
const MediaItem *find(const QList<MediaItem> &items, const QString &id)
{
    for (const auto &item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

} // namespace

// Two real servers and one stream proxy serve the whole run, while preferences and clock are made
// anew for each test. Kept host keys and saved positions therefore do not pass from one test to
// the next, though the files on the servers are shared and must not be changed by a test.
class FtpSftpMediaRepositoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // "a.mkv" is a folder with the name of a video, so a listing that judged by the ending
        // alone would get it wrong. The mix of capitals and small letters makes the sort order
        // visible.
        for (const QString &folder :
             {QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("a.mkv"), QStringLiteral("Empty")}) {
            QVERIFY(m_sftp.makeFolder(folder));
            QVERIFY(m_ftp.makeFolder(folder));
        }
        // "notes.txt" and "film.mp4.part" must be missing from the listings, and "Movie.MKV" must
        // be in them despite its capitals. The 1234 bytes of c.mkv are counted on later, for its
        // size and for a range request.
        const std::pair<const char *, QByteArray> files[] = {
            {"c.mkv", QByteArray(1234, 'c')}, {"Movie.MKV", "M"},     {"d.webm", "dd"},     {"notes.txt", "n"},
            {"film.mp4.part", "p"},           {"Movies/x.mkv", "xx"}, {"Movies/y.ts", "y"},
        };
        for (const auto &[name, bytes] : files) {
            QVERIFY(m_sftp.writeFile(QString::fromLatin1(name), bytes));
            QVERIFY(m_ftp.writeFile(QString::fromLatin1(name), bytes));
        }
        // A link is not a folder, and not a video either.
        QVERIFY(QFile::link(m_sftp.root() + QStringLiteral("/Movies"), m_sftp.root() + QStringLiteral("/link")));
        // The servers start after the files are in place, and a failure here ends the run before
        // any test.
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.error()));
        QVERIFY2(m_ftp.start(), qPrintable(m_ftp.error()));
        m_proxy = std::make_shared<network::FtpSftpStreamProxy>();
    }

    // Qt Test calls this before each test function and again for each of its data rows, so the
    // sftp and ftp rows do not share a store.
    void init()
    {
        m_store = std::make_shared<storage::InMemoryPreferenceStore>();
        m_clock = std::make_shared<FakeClock>();
    }

    // ServerType travels through the table as an int and is cast back in the test.
    void addressesOfSources_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<int>>("port");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("expectedPort");
        QTest::newRow("ftp") << QStringLiteral("ftp://192.168.1.100:2121") << std::optional<int>(2121)
                             << int(ServerType::ftp) << QStringLiteral("192.168.1.100") << 2121;
        // The url says 2121 but the source has no port of its own, so the default 21 is expected:
        // the port is taken from the source's field, not from the url.
        QTest::newRow("port only in the url") << QStringLiteral("ftp://nas:2121") << std::optional<int>()
                                              << int(ServerType::ftp) << QStringLiteral("nas") << 21;
        QTest::newRow("sftp default") << QStringLiteral("sftp://nas.local") << std::optional<int>()
                                      << int(ServerType::sftp) << QStringLiteral("nas.local") << 22;
        // The host ends at the first "/", so the path does not become part of it.
        QTest::newRow("a path after the host") << QStringLiteral("sftp://nas/share/x") << std::optional<int>(2200)
                                               << int(ServerType::sftp) << QStringLiteral("nas") << 2200;
        // The brackets belong to the url and not to the address, so they are gone from the host.
        QTest::newRow("IPv6 in brackets") << QStringLiteral("sftp://[fe80::1]:2222") << std::optional<int>(2222)
                                          << int(ServerType::sftp) << QStringLiteral("fe80::1") << 2222;
        // The scheme is recognised in any case, while the host keeps the letters it was given.
        QTest::newRow("scheme in capitals") << QStringLiteral("FTP://Nas:21") << std::optional<int>(21)
                                            << int(ServerType::ftp) << QStringLiteral("Nas") << 21;
    }

    void addressesOfSources()
    {
        QFETCH(QString, url);
        QFETCH(std::optional<int>, port);
        QFETCH(int, type);
        QFETCH(QString, host);
        QFETCH(int, expectedPort);
        MediaServer source;
        source.url = url;
        source.port = port;
        source.type = static_cast<ServerType>(type);
        const auto address = shareAddressOf(source);
        QCOMPARE(address.host, host);
        QCOMPARE(address.port, expectedPort);
        // These sources have no user name, which gives an empty string.
        QCOMPARE(address.user, QString());
    }

    // Supplies the rows "sftp" and "ftp", so the test below runs once against each server.
    void listsFoldersFirstThenNames_data() { protocols(); }

    void listsFoldersFirstThenNames()
    {
        QFETCH(int, type);
        auto repository = repositoryFor(static_cast<ServerType>(type));
        const QString root = rootOf(static_cast<ServerType>(type));
        // A file share has no libraries. It shows its root as the only view, and the id of that
        // view is the path to list next.
        const auto views = awaitTask(repository->getUserViews());
        QVERIFY(views);
        QCOMPARE(views->size(), 1);
        QCOMPARE(views->first().id, root);
        QCOMPARE(views->first().type, std::optional<QString>(QStringLiteral("Folder")));
        QCOMPARE(views->first().collectionType, std::optional<QString>(QStringLiteral("files")));

        const auto items = awaitTask(repository->getItems(root));
        QVERIFY2(items, items ? "" : qPrintable(items.error().message()));
        // With the root "/" the base is empty, so that base + "/A" gives "/A" and not "//A". The
        // SFTP root is a longer path and is used as it is.
        const QString base = root == QLatin1String("/") ? QString() : root;
        // Folders come first, then videos, each group by character code: capitals sort before
        // small letters, so "Movies" precedes "a.mkv" and "Movie.MKV" precedes "c.mkv". The link,
        // the text file and the unfinished ".part" file are absent.
        QCOMPARE(idsOf(*items),
                 (QStringList{base + QStringLiteral("/A"), base + QStringLiteral("/Empty"),
                              base + QStringLiteral("/Movies"), base + QStringLiteral("/a.mkv"),
                              base + QStringLiteral("/b"), base + QStringLiteral("/Movie.MKV"),
                              base + QStringLiteral("/c.mkv"), base + QStringLiteral("/d.webm")}));
        // Not tested for null: the comparison above has already shown that the id is in the list.
        const auto *folder = find(*items, base + QStringLiteral("/a.mkv"));
        QCOMPARE(folder->type, std::optional<QString>(QStringLiteral("Folder")));
        QCOMPARE(folder->size, std::nullopt);
        const auto *movie = find(*items, base + QStringLiteral("/c.mkv"));
        QCOMPARE(movie->type, std::optional<QString>(QStringLiteral("Movie")));
        QCOMPARE(movie->name, std::optional<QString>(QStringLiteral("c.mkv")));
        QCOMPARE(movie->size, std::optional<qint64>(1234));
        QCOMPARE(movie->runTimeTicks, std::nullopt);
        // With nothing saved the position is 0 and not missing, while the run time, which a
        // listing cannot know, stays empty.
        QCOMPARE(movie->userData->playbackPositionTicks, std::optional<qint64>(0));
        QCOMPARE(movie->userData->played, std::optional<bool>(false));

        // A folder given with a trailing "/" gives no doubled "/".
        const auto movies = awaitTask(repository->getItems(base + QStringLiteral("/Movies/")));
        QVERIFY(movies);
        QCOMPARE(idsOf(*movies),
                 (QStringList{base + QStringLiteral("/Movies/x.mkv"), base + QStringLiteral("/Movies/y.ts")}));
        const auto empty = awaitTask(repository->getItems(base + QStringLiteral("/Empty")));
        QVERIFY(empty && empty->isEmpty());

        // Index 2 with limit 2 picks the third and fourth of the eight items, "Movies" and
        // "a.mkv". The page is cut after sorting, so it must equal a slice of the full listing.
        ItemsQuery page;
        page.startIndex = 2;
        page.limit = 2;
        const auto third = awaitTask(repository->getItems(root, page));
        QVERIFY(third);
        QCOMPARE(idsOf(*third), idsOf(*items).mid(2, 2));
        // Without a limit the page runs to the end: six items from index 2 on.
        page.limit.reset();
        const auto rest = awaitTask(repository->getItems(root, page));
        QVERIFY(rest);
        QCOMPARE(idsOf(*rest), idsOf(*items).mid(2));
    }

    // "what" chooses the damage done before listing: a wrong password, a missing folder, another
    // kept key, or, after "key:", the very text to store as the kept key. "reason" is a part of
    // the message and leaves out what varies, such as the port.
    void failuresSayWhy_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("sftp wrong password") << int(ServerType::sftp) << QStringLiteral("password")
                                             << QStringLiteral("refused the user name or password");
        QTest::newRow("ftp wrong password") << int(ServerType::ftp) << QStringLiteral("password")
                                            << QStringLiteral("refused the user name or password");
        QTest::newRow("sftp missing folder")
            << int(ServerType::sftp) << QStringLiteral("folder") << QStringLiteral("No such file or folder: ");
        // The two protocols word a missing folder differently, so each has its own row.
        QTest::newRow("ftp missing folder")
            << int(ServerType::ftp) << QStringLiteral("folder") << QStringLiteral("refused to open the folder ");
        QTest::newRow("sftp changed host key")
            << int(ServerType::sftp) << QStringLiteral("hostkey") << QStringLiteral("Changed host key: 127.0.0.1:");
        // A kept key that cannot be read is never taken for no key at all.
        QTest::newRow("sftp empty kept key")
            << int(ServerType::sftp) << QStringLiteral("key:")
            << QStringLiteral("the key kept for it cannot be read; connection refused");
        QTest::newRow("sftp damaged kept key")
            << int(ServerType::sftp) << QStringLiteral("key:ssh-ed25519")
            << QStringLiteral("the key kept for it cannot be read; connection refused");
    }

    void failuresSayWhy()
    {
        QFETCH(int, type);
        QFETCH(QString, what);
        QFETCH(QString, reason);
        const auto kind = static_cast<ServerType>(type);
        MediaServer source = sourceFor(kind);
        // Source and store are both prepared before the repository is built and before anything
        // connects.
        if (what == QLatin1String("password"))
            source.password = QStringLiteral("not-the-Pa55word");
        if (what == QLatin1String("hostkey"))
            QVERIFY(awaitTask(
                m_store->setString(sources::sftpHostKeyPreferenceKey(source.id),
                                   QStringLiteral("ssh-ed25519 SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"))));
        const QString keyName = sources::sftpHostKeyPreferenceKey(source.id);
        const bool damagedKey = what.startsWith(QLatin1String("key:"));
        // mid(4) drops "key:", so "key:ssh-ed25519" stores "ssh-ed25519", a key type with no
        // fingerprint after it.
        if (damagedKey)
            QVERIFY(awaitTask(m_store->setString(keyName, what.mid(4))));
        FtpSftpMediaRepository repository(source, m_store, m_proxy, m_clock);
        // The FTP root is "/" itself, so the missing folder there is "//Nope". The log line is
        // expected to show the path just as it was passed in.
        const QString parent = what == QLatin1String("folder") ? rootOf(kind) + QStringLiteral("/Nope") : rootOf(kind);
        // Set up before the listing, so that the error line it logs is caught.
        CapturedLog log;
        const auto items = awaitTask(repository.getItems(parent));
        QVERIFY(!items);
        // The message is a fixed opening followed by the particular reason; both are shown to the
        // user and both are checked.
        QVERIFY2(items.error().message().startsWith(QStringLiteral("Failed to list remote directory: ")),
                 qPrintable(items.error().message()));
        QVERIFY2(items.error().message().contains(reason), qPrintable(items.error().message()));
        QVERIFY(items.error().hasError());
        const auto lines = log.matching(QStringLiteral("[ERROR] [FtpSftpRepo] Error listing items in ") + parent
                                        + QStringLiteral(": "));
        // One failure gives one error line, and the line carries the same reason as the returned
        // error.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(reason));
        // The password must not turn up in the message, even when it is what the server refused.
        QVERIFY(!items.error().message().contains(QLatin1String("not-the-Pa55word")));
        // Nothing is trusted from a failed sign-in.
        if (what == QLatin1String("password"))
            QVERIFY(!m_store->contains(sources::sftpHostKeyPreferenceKey(source.id)));
        // What follows concerns a kept key that cannot be read; the other rows are finished.
        if (!damagedKey)
            return;
        // The unreadable text is reported once and left in place. Replacing it with the key now
        // offered would accept a different server without a word.
        QCOMPARE(log.matching(QStringLiteral("[WARNING] [FtpSftpRepo] The host key kept for ")).size(), 1);
        QCOMPARE(m_store->getString(keyName), std::optional<QString>(what.mid(4)));
        // Nor is the file played through the stream proxy.
        const auto address = awaitTask(repository.getStreamUrl(rootOf(kind) + QStringLiteral("/c.mkv")));
        // The part before "/stream" is cut off because fetch takes the port and the request target
        // separately. The proxy must refuse as well, or the file would play from a server that the
        // listing rejects.
        QCOMPARE(fetch(*m_proxy->port(), address.mid(address.indexOf(QStringLiteral("/stream"))).toUtf8()).status, 500);
        // Lets the event loop run for a moment, so that a key saved late would show up in the
        // comparison below.
        QTest::qWait(50);
        QCOMPARE(m_store->getString(keyName), std::optional<QString>(what.mid(4)));
    }

    // The key met at the first successful listing is kept; another one is refused until the source
    // is added anew (which deletes the kept key).
    void keepsTheFirstHostKey()
    {
        // Uses a server of its own, because replacing the host key of the shared one would disturb
        // the other tests.
        SftpTestServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        MediaServer source = fileShareServer(ServerType::sftp, QStringLiteral("127.0.0.1"), server.port(),
                                             server.user(), server.password());
        const QString keyName = sources::sftpHostKeyPreferenceKey(source.id);
        // The same repository makes all three listings. Its differing answers show that the kept
        // key is looked at for each listing and not remembered from the first.
        FtpSftpMediaRepository repository(source, m_store, m_proxy, m_clock);
        QVERIFY(awaitTask(repository.getItems(server.root())));
        QCOMPARE(m_store->getString(keyName), std::optional<QString>(server.hostKeyText()));
        // Taken before the replacement, since hostKeyText() gives the new key afterwards.
        const QString firstKey = server.hostKeyText();

        QVERIFY2(server.replaceHostKey(), qPrintable(server.error()));
        const auto refused = awaitTask(repository.getItems(server.root()));
        QVERIFY(!refused);
        QVERIFY2(refused.error().message().contains(QLatin1String("Changed host key")),
                 qPrintable(refused.error().message()));
        // A refused key must not overwrite the kept one; otherwise a second attempt would succeed.
        QCOMPARE(m_store->getString(keyName), std::optional<QString>(firstKey));

        // With the kept key gone, the next listing is a first meeting again and keeps the new key.
        QVERIFY(awaitTask(m_store->remove(keyName)));
        QVERIFY(awaitTask(repository.getItems(server.root())));
        QCOMPARE(m_store->getString(keyName), std::optional<QString>(server.hostKeyText()));
        // Shows that the server really changed its key; without that, the refusal above would
        // prove little.
        QVERIFY(firstKey != server.hostKeyText());
    }

    // The listing runs on a worker: this thread's event loop turns while it is under way (a
    // listing on this thread would be over before the loop ran again).
    void listingLeavesTheEventLoopFree_data() { protocols(); }

    void listingLeavesTheEventLoopFree()
    {
        QFETCH(int, type);
        auto repository = repositoryFor(static_cast<ServerType>(type));
        bool listed = false;
        // The continuation notes when the listing is done and passes the result on unchanged.
        auto listing = repository->getItems(rootOf(static_cast<ServerType>(type))).then([&listed](auto result) {
            listed = true;
            return result;
        });
        bool loopTurned = false;
        bool listedFirst = false;
        // A timer of 0 fires on the loop's next turn. Had getItems done its work on this thread,
        // `listed` would be set already when the timer fires, `listedFirst` would be true and the
        // test would fail.
        QTimer::singleShot(0, this, [&] {
            loopTurned = true;
            listedFirst = listed;
        });
        const auto items = awaitTask(std::move(listing));
        QVERIFY(items);
        // Needed beside the next check: if the timer had not fired at all, `listedFirst` would
        // still be false.
        QVERIFY(loopTurned);
        QVERIFY(!listedFirst);
    }

    void positionsComeFromTheLocalStore()
    {
        auto repository = repositoryFor(ServerType::sftp);
        // A second source made the same way must have the same id as the one inside the
        // repository, because positions are filed under it. The log line below confirms that.
        const MediaServer source = sourceFor(ServerType::sftp);
        const QString root = m_sftp.root();
        CapturedLog log;
        // The position is in ticks, 10'000 to the millisecond, so 50'000'000 ticks are logged as
        // 5000ms.
        awaitTask(repository->reportPlaybackProgress(root + QStringLiteral("/c.mkv"), 50'000'000, true));
        QVERIFY(!log.matching(QStringLiteral("[LocalProgress] Saved progress for ") + root
                              + QStringLiteral("/c.mkv on server ") + source.id + QStringLiteral(": 5000ms"))
                     .isEmpty());
        // A second repository over the same store and clock. It can save a total as well, which
        // reportPlaybackProgress has no argument for.
        LocalPlaybackProgressRepository progress(m_store, m_clock);
        awaitTask(progress.saveProgress(source.id, root + QStringLiteral("/d.webm"), 900, 1000)); // exactly 0.9
        // 950 of 1000 is 0.95, above the limit of 0.9, so this file counts as played; 900 of 1000
        // does not.
        awaitTask(progress.saveProgress(source.id, root + QStringLiteral("/Movie.MKV"), 950, 1000));

        const auto items = awaitTask(repository->getItems(root));
        QVERIFY(items);
        const auto *c = find(*items, root + QStringLiteral("/c.mkv"));
        QCOMPARE(c->userData->playbackPositionTicks, std::optional<qint64>(50'000'000));
        QCOMPARE(c->userData->played, std::optional<bool>(false)); // saved here: total 0, never played
        QCOMPARE(c->runTimeTicks, std::nullopt);                   // a total of 0 is no run time
        QVERIFY(c->userData->lastPlayedDate);
        const auto *d = find(*items, root + QStringLiteral("/d.webm"));
        QCOMPARE(d->userData->played, std::optional<bool>(false));
        QCOMPARE(d->runTimeTicks, std::optional<qint64>(1000));
        QCOMPARE(find(*items, root + QStringLiteral("/Movie.MKV"))->userData->played, std::optional<bool>(true));

        // To resume: at least one tick, and a total of 0 or below 0.9 of it.
        awaitTask(progress.saveProgress(source.id, root + QStringLiteral("/zero.mkv"), 0, 0));
        // Gives the next entry a later time than c.mkv. The list is ordered with the newest first,
        // and equal times would leave the order open.
        m_clock->advance(1s);
        awaitTask(repository->reportPlaybackStopped(root + QStringLiteral("/Movies/x.mkv"), 10));
        // The argument has no influence on the answer. Of five saved files two remain: zero.mkv
        // has no position, d.webm at 0.9 is not below the limit and Movie.MKV is past it.
        const auto resume = awaitTask(repository->getResumeItems(QStringLiteral("ignored")));
        QVERIFY(resume);
        QCOMPARE(idsOf(*resume),
                 (QStringList{root + QStringLiteral("/Movies/x.mkv"), root + QStringLiteral("/c.mkv")}));
        // The item is made from the saved path alone, with the last part of the path as its name.
        QCOMPARE(resume->first().name, std::optional<QString>(QStringLiteral("x.mkv")));
        QCOMPARE(resume->first().type, std::optional<QString>(QStringLiteral("Movie")));
        QCOMPARE(resume->first().userData->playbackPositionTicks, std::optional<qint64>(10));
        // This file was saved without a total, so no run time is given.
        QCOMPARE(resume->first().runTimeTicks, std::nullopt);
    }

    // Covers the answers that follow from the path or from the kind of source. No listing is
    // needed for them, and "/a/b.mp4" does not even exist on the server.
    void answersWithoutTheShare()
    {
        auto repository = repositoryFor(ServerType::ftp);
        QCOMPARE(repository->capabilities(), media::SourceCapabilities::fileShare());
        // The ending decides the type: "Movies" has no video ending and is a folder, "b.mp4" is a
        // movie. The trailing "/" is removed before the name is taken.
        const auto folder = awaitTask(repository->getItem(QStringLiteral("/Movies/")));
        QVERIFY(folder);
        QCOMPARE(folder->name, std::optional<QString>(QStringLiteral("Movies")));
        QCOMPARE(folder->type, std::optional<QString>(QStringLiteral("Folder")));
        const auto file = awaitTask(repository->getItem(QStringLiteral("/a/b.mp4")));
        QCOMPARE(file->name, std::optional<QString>(QStringLiteral("b.mp4")));
        QCOMPARE(file->type, std::optional<QString>(QStringLiteral("Movie")));
        QCOMPARE(file->userData->playbackPositionTicks, std::optional<qint64>(0));

        // Search and counts fail with a message, while the calls below succeed with an empty
        // answer, so a caller can tell "not supported" from "nothing there".
        const auto search = awaitTask(repository->searchItems(QStringLiteral("x"), 0));
        QCOMPARE(search.error().message(), QStringLiteral("Search is not supported for this source"));
        const auto counts = awaitTask(repository->getLibraryCounts(QStringLiteral("/"), std::nullopt));
        QCOMPARE(counts.error().message(), QStringLiteral("Library counts are unavailable for directories"));
        QVERIFY(awaitTask(repository->getLatestItems(QStringLiteral("/")))->isEmpty());
        QVERIFY(awaitTask(repository->getSeasons(QStringLiteral("/")))->isEmpty());
        // Two layers: the outer one says that the call succeeded, the inner one that there is no
        // episode. The same goes for the intro below.
        QVERIFY(!*awaitTask(repository->getNextUpEpisode(QStringLiteral("/"))));
        QVERIFY(!*awaitTask(repository->getIntroTimestamps(QStringLiteral("/a.mkv"))));
        QVERIFY(awaitTask(repository->togglePlayed(QStringLiteral("/a.mkv"), true)));
        const MediaItem item{.id = QStringLiteral("/a.mkv"), .type = QStringLiteral("Movie")};
        // A file is playable as it stands, so the very same item comes back.
        QCOMPARE(awaitTask(repository->getPlayableItem(item)), std::optional<MediaItem>(item));
    }

    void streamAddressesAreThePairsInOrder()
    {
        // No server needs to answer at this host; what is compared is the text of the address.
        MediaServer source = fileShareServer(ServerType::ftp, QStringLiteral("192.168.1.100"), 2121,
                                             QStringLiteral("media"), QStringLiteral("secret pw"));
        FtpSftpMediaRepository repository(source, m_store, m_proxy, m_clock);
        const QString address = awaitTask(repository.getStreamUrl(QStringLiteral("/Movies/my film.mkv")));
        // Compares the whole text, so order and encoding of the pairs are both fixed: "/" becomes
        // "%2F" and the space "+", as in forms. The token comes last.
        QCOMPARE(address,
                 QStringLiteral("http://127.0.0.1:") + QString::number(*m_proxy->port())
                     + QStringLiteral("/stream?host=192.168.1.100&port=2121&user=media&path=%2FMovies%2Fmy+film.mkv"
                                      "&type=ftp&token=")
                     + m_proxy->token());
        // The address can end up in players and logs, so the password must stay out of it.
        QVERIFY(!address.contains(QLatin1String("secret")));

        // Without a user name the pair is a bare "user" with no "=". The IPv6 host "::1" stands
        // without brackets, and its colons are written "%3A".
        source.username.reset();
        source.url = QStringLiteral("sftp://[::1]:2222");
        source.type = ServerType::sftp;
        source.port = 2222;
        FtpSftpMediaRepository noUser(source, m_store, m_proxy, m_clock);
        // A download address has the same form as a stream address.
        const QString other =
            awaitTask(noUser.getDownloadUrl(QStringLiteral("/a.mkv"), std::nullopt, settings::QualityProfile::direct));
        QVERIFY2(other.contains(QStringLiteral("?host=%3A%3A1&port=2222&user&path=%2Fa.mkv&type=sftp&token=")),
                 qPrintable(other));
    }

    // The address the catalogue gives plays through the proxy; an SFTP share's first key met by the
    // proxy is kept with the source.
    void playbackInformationPlaysThroughTheProxy_data() { protocols(); }

    void playbackInformationPlaysThroughTheProxy()
    {
        QFETCH(int, type);
        const auto kind = static_cast<ServerType>(type);
        auto repository = repositoryFor(kind);
        // The FTP root "/" is left out here, as putting it before "/c.mkv" would double the slash.
        const QString path = (kind == ServerType::sftp ? m_sftp.root() : QString()) + QStringLiteral("/c.mkv");
        const auto info = awaitTask(repository->getPlaybackInfo(path));
        QVERIFY2(info, info ? "" : qPrintable(info.error().message()));
        QCOMPARE(info->mediaSources.size(), 1);
        // A reference into `info`, which therefore has to stay alive until the end of the test.
        const auto &source = info->mediaSources.first();
        QCOMPARE(source.id, std::optional<QString>(path));
        QCOMPARE(source.container, std::optional<QString>(QStringLiteral("mkv")));
        QCOMPARE(source.supportsDirectPlay, std::optional<bool>(true));
        QCOMPARE(source.supportsTranscoding, std::optional<bool>(false));
        QVERIFY(source.mediaStreams && source.mediaStreams->isEmpty());
        // The proxy's address is given in the transcoding field although transcoding is not
        // offered; that is where a caller finds what to play.
        const QString address = *source.transcodingUrl;
        // From byte 1000 of 1234 there are 234 left, which is the length expected below. The
        // status 206 shows that the proxy honoured the range instead of sending the whole file.
        const auto reply = fetch(*m_proxy->port(), address.mid(address.indexOf(QStringLiteral("/stream"))).toUtf8(),
                                 {{"Range", "bytes=1000-"}});
        QCOMPARE(reply.status, 206);
        QCOMPARE(reply.body, QByteArray(234, 'c'));
        if (kind == ServerType::sftp)
            QTRY_COMPARE(m_store->getString(sources::sftpHostKeyPreferenceKey(sourceFor(kind).id)),
                         std::optional<QString>(m_sftp.hostKeyText()));
    }

    // The proxy opens a file ahead of the player when its address is handed out to be played,
    // and only then: not for a look at the item, a download or the information alone (a
    // connection and reads per file looked at would be waste), and never over FTP.
    void readsAheadOnlyWhatIsPlayed()
    {
        // First come five calls that must not cause reading ahead, then two that must. The log is
        // captured over all of them, so the exact list at the end covers both halves.
        auto sftp = repositoryFor(ServerType::sftp);
        auto ftp = repositoryFor(ServerType::ftp);
        const QString root = m_sftp.root();
        PlaybackInfoOptions toPlay;
        toPlay.toPlay = true;
        CapturedLog log;
        QVERIFY(awaitTask(sftp->getItem(root + QStringLiteral("/c.mkv"))));
        QVERIFY(!awaitTask(sftp->getDownloadUrl(root + QStringLiteral("/d.webm"), std::nullopt,
                                                settings::QualityProfile::direct))
                     .isEmpty());
        // Asked without `toPlay`, this is the information alone; the same call with it, further
        // down, does open the file.
        QVERIFY(awaitTask(sftp->getPlaybackInfo(root + QStringLiteral("/Movie.MKV"))));
        QVERIFY(awaitTask(ftp->getPlaybackInfo(QStringLiteral("/c.mkv"), toPlay)));
        QVERIFY(!awaitTask(ftp->getStreamUrl(QStringLiteral("/d.webm"))).isEmpty());

        // The file already looked at through getItem above: it is being asked for to play it that
        // makes the difference.
        QVERIFY(awaitTask(sftp->getPlaybackInfo(root + QStringLiteral("/c.mkv"), toPlay)));
        QVERIFY(!awaitTask(sftp->getStreamUrl(root + QStringLiteral("/Movies/x.mkv"))).isEmpty());
        // In the order asked: had any of the others been read ahead, it would come first.
        const QString share = QStringLiteral("sftp://127.0.0.1:") + QString::number(m_sftp.port());
        // Evaluated again on each attempt of the comparison below, since the proxy may log its
        // lines after the calls have returned. What follows "Reading ahead " in a line is the
        // address of the file.
        const auto readAheads = [&] {
            QStringList files;
            for (const QString &line : log.matching(QStringLiteral("[StreamProxy] Reading ahead ")))
                files.append(line.section(QStringLiteral("Reading ahead "), 1));
            return files;
        };
        QTRY_COMPARE(
            readAheads(),
            (QStringList{share + root + QStringLiteral("/c.mkv"), share + root + QStringLiteral("/Movies/x.mkv")}));
    }

private:
    // Fills the table for the tests that run on both protocols. It is not a slot, so Qt Test does
    // not take it for a test.
    void protocols()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("sftp") << int(ServerType::sftp);
        QTest::newRow("ftp") << int(ServerType::ftp);
    }

    QString rootOf(ServerType type) const { return type == ServerType::sftp ? m_sftp.root() : QStringLiteral("/"); }

    // Builds a source for one of the shared servers. They must have been started already, because
    // their ports are read here.
    MediaServer sourceFor(ServerType type) const
    {
        const bool sftp = type == ServerType::sftp;
        MediaServer source =
            fileShareServer(type, QStringLiteral("127.0.0.1"), sftp ? m_sftp.port() : m_ftp.port(),
                            sftp ? m_sftp.user() : m_ftp.user(), sftp ? m_sftp.password() : m_ftp.password());
        source.rootPath = rootOf(type);
        return source;
    }

    // Repositories made within one test share store, proxy and clock, so what one saves the other
    // can read.
    std::shared_ptr<FtpSftpMediaRepository> repositoryFor(ServerType type)
    {
        return std::make_shared<FtpSftpMediaRepository>(sourceFor(type), m_store, m_proxy, m_clock);
    }

    // The servers are declared before the proxy, so they are destroyed after it and outlast its
    // connections.
    SftpTestServer m_sftp;
    FtpTestServer m_ftp;
    std::shared_ptr<network::FtpSftpStreamProxy> m_proxy;
    std::shared_ptr<storage::InMemoryPreferenceStore> m_store;
    std::shared_ptr<FakeClock> m_clock;
};

QTEST_GUILESS_MAIN(FtpSftpMediaRepositoryTest)
#include "test_ftp_sftp_media_repository.moc"
