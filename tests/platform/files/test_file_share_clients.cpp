// The SFTP and FTP client layers against real servers on 127.0.0.1.

#include "platform/files/blocking_pool.h"
#include "platform/files/file_share_error.h"
#include "platform/files/ftp_client.h"
#include "platform/files/sftp_client.h"
#include "support/await_task.h"
#include "support/ftp_test_server.h"
#include "support/sftp_test_server.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::files;

namespace {

// The same size and seed give the same bytes in each run, so a mismatch found in one run can be
// reproduced in the next.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // The buffer may start uninitialized because the loop below writes each byte before it is
    // read.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // bounded(256) yields 0 to 255, and the cast to char keeps the bit pattern, so zero bytes and
    // bytes above 127 occur too.
    for (auto &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// A failure that carries no FileShareError counts as Protocol. The tests here expect
// Authentication, HostKeyChanged, Connect or NotFound, so this fallback cannot make one of them
// pass by accident.
FileShareError::Kind kindOf(const Failure &failure)
{
    const auto *error = failure.errorAs<FileShareError>();
    return error ? error->kind() : FileShareError::Kind::Protocol;
}

// Servers may list entries in any order, so the names are sorted before comparison. The sort goes
// by character code: "Movies" comes before "link", and expected lists must be written in that
// order.
QStringList namesOf(const QList<RemoteEntry> &entries)
{
    QStringList names;
    for (const auto &entry : entries)
        names.append(entry.name);
    names.sort();
    return names;
}

// Returns a pointer into the caller's list, or null when no entry has that name. The pointer is
// good only while that list lives unchanged.
const RemoteEntry *find(const QList<RemoteEntry> &entries, const QString &name)
{
    for (const auto &entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// A port on which nothing listens.
int closedPort()
{
    // Port 0 lets the system pick a free port. The probe is destroyed on return and stops
    // listening, after its port number has been read.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Gathers what a read hands over, for comparison with a slice of the expected content.
struct Collected {
    QByteArray bytes;
    ByteSink sink()
    {
        // The lambda captures this, so the object must outlive the sink and must not be moved or
        // copied in its place. Returning true asks the reader to go on.
        return [this](const char *data, qsizetype size) {
            bytes.append(data, size);
            return true;
        };
    }
};

} // namespace

// The two servers are started once and shared by the tests, while each test opens its own
// connections or clients. The expected bytes of the big file come from m_content, so a test must
// leave that file as it is on both servers.
class FileShareClientsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The size is 3,145,851 bytes: 48 blocks of 64 KiB and 123 bytes more. The odd tail makes
        // the last piece of a whole read shorter than the others.
        m_content = randomBytes(3 * 1024 * 1024 + 123, 7);
        QVERIFY(m_sftp.makeFolder(QStringLiteral("Movies")));
        QVERIFY(m_sftp.makeFolder(QStringLiteral("Empty")));
        QVERIFY(m_sftp.writeFile(QStringLiteral("Movies/big film.mkv"), m_content));
        QVERIFY(m_sftp.writeFile(QStringLiteral("notes.txt"), "hello"));
        // A symbolic link to a folder, so that the listing can be checked to report the link
        // itself and not what it points to.
        QVERIFY(QFile::link(m_sftp.root() + QStringLiteral("/Movies"), m_sftp.root() + QStringLiteral("/link")));
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.error()));

        QVERIFY(m_ftp.makeFolder(QStringLiteral("Movies")));
        QVERIFY(m_ftp.makeFolder(QStringLiteral("Empty")));
        // Names with accents and spaces check that paths and listings keep their characters in
        // both directions.
        QVERIFY(m_ftp.makeFolder(QStringLiteral("Películas y más")));
        QVERIFY(m_ftp.writeFile(QStringLiteral("Movies/big film.mkv"), m_content));
        QVERIFY(m_ftp.writeFile(QStringLiteral("Películas y más/año 1.mp4"), "1234567890"));
        QVERIFY(m_ftp.writeFile(QStringLiteral("notes.txt"), "hello"));
        QVERIFY2(m_ftp.start(), qPrintable(m_ftp.error()));
    }

    // ---- SFTP

    void sftpListsAFolderWithKindsAndSizes()
    {
        auto connection = SftpConnection::open(sftpLogin());
        // The message argument can be evaluated even when the check passes, so the conditional
        // keeps error() from being called on a result that holds a value. The same pattern recurs
        // below.
        QVERIFY2(connection, connection ? "" : qPrintable(connection.error().message()));
        QCOMPARE((*connection)->hostKey().toString(), m_sftp.hostKeyText());

        const auto root = (*connection)->listDirectory(m_sftp.root());
        QVERIFY(root);
        // The SFTP listing passes on "." and ".." as entries, so code that walks folders has to
        // skip them itself. The FTP listing further down is expected without them.
        QCOMPARE(namesOf(*root),
                 (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("Empty"),
                              QStringLiteral("Movies"), QStringLiteral("link"), QStringLiteral("notes.txt")}));
        QCOMPARE(find(*root, QStringLiteral("Movies"))->kind, RemoteEntryKind::Directory);
        QCOMPARE(find(*root, QStringLiteral("link"))->kind, RemoteEntryKind::Symlink); // not a folder
        QCOMPARE(find(*root, QStringLiteral("notes.txt"))->kind, RemoteEntryKind::File);
        // Five bytes is the length of "hello", written in initTestCase.
        QCOMPARE(find(*root, QStringLiteral("notes.txt"))->size, std::optional<qint64>(5));

        // A path that ends in a slash must list the same folder as one without it.
        const auto movies = (*connection)->listDirectory(m_sftp.root() + QStringLiteral("/Movies/"));
        QVERIFY(movies);
        QCOMPARE(find(*movies, QStringLiteral("big film.mkv"))->size, std::optional<qint64>(m_content.size()));
        QVERIFY((*connection)->listDirectory(m_sftp.root() + QStringLiteral("/Empty")));

        const auto stat = (*connection)->stat(m_sftp.root() + QStringLiteral("/Movies/big film.mkv"));
        QVERIFY(stat);
        QCOMPARE(stat->size, std::optional<qint64>(m_content.size()));
        // The name in a stat result is the last part of the path, not the whole path that was
        // asked for.
        QCOMPARE(stat->name, QStringLiteral("big film.mkv"));
    }

    // The rows vary the range as well as the piece size and the number of requests in flight,
    // because those two must not change the bytes or their order.
    void sftpReadsRangesInOrder_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<std::optional<qint64>>("length");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("depth");
        // Must equal the size that initTestCase gives m_content. If the two drift apart, the rows
        // near the end of the file no longer test its edge.
        const qint64 size = 3 * 1024 * 1024 + 123;
        // A missing length means up to the end of the file. In pieces of 64 KiB that takes 49
        // pieces, the last of 123 bytes.
        QTest::newRow("whole file") << qint64(0) << std::optional<qint64>() << 64 * 1024 << 32;
        // Neither the offset nor the length is a multiple of the piece size: 777,777 bytes make
        // 777 pieces of 1000 and a last one of 777.
        QTest::newRow("middle, odd pieces") << qint64(1'000'001) << std::optional<qint64>(777'777) << 1000 << 7;
        QTest::newRow("from an offset to the end")
            << qint64(size - 70'000) << std::optional<qint64>() << 32 * 1024 << 4;
        // 5000 bytes are asked for but 10 are left, so the read must succeed with 10.
        QTest::newRow("length past the end") << qint64(size - 10) << std::optional<qint64>(5000) << 4096 << 3;
        // Starting beyond the end is a success with no bytes, not a failure.
        QTest::newRow("offset past the end") << qint64(size + 10) << std::optional<qint64>() << 4096 << 3;
        // With a depth of 1 there is no overlap between requests, which tests the plain path
        // without reordering.
        QTest::newRow("one request at a time") << qint64(5) << std::optional<qint64>(100'000) << 8192 << 1;
    }

    void sftpReadsRangesInOrder()
    {
        QFETCH(qint64, offset);
        QFETCH(std::optional<qint64>, length);
        QFETCH(int, chunk);
        QFETCH(int, depth);
        auto connection = SftpConnection::open(sftpLogin());
        QVERIFY(connection);
        auto file = (*connection)->openForReading(m_sftp.root() + QStringLiteral("/Movies/big film.mkv"));
        QVERIFY(file);
        Collected collected;
        const auto read = (*file)->readRange(offset, length, collected.sink(), chunk, depth);
        QVERIFY2(read, read ? "" : qPrintable(read.error().message()));
        // A missing length becomes -1, which mid takes as "to the end", and mid cuts an overlong
        // length at the end of the content. With offset size - 10 and length 5000 this leaves 10
        // bytes.
        const QByteArray expected =
            offset >= m_content.size() ? QByteArray() : m_content.mid(offset, length.value_or(-1));
        // The read returns the count of bytes handed over, which may be less than the length asked
        // for.
        QCOMPARE(*read, expected.size());
        QVERIFY(collected.bytes == expected);
    }

    void sftpStopsWhenTheSinkSaysSo()
    {
        auto connection = SftpConnection::open(sftpLogin());
        QVERIFY(connection);
        auto file = (*connection)->openForReading(m_sftp.root() + QStringLiteral("/Movies/big film.mkv"));
        QVERIFY(file);
        QByteArray got;
        // The sink returns false once it holds 200,000 bytes. The bytes of that last call have
        // already been kept, so a stop comes after a whole block.
        const auto read = (*file)->readRange(0, std::nullopt, [&](const char *data, qsizetype size) {
            got.append(data, size);
            return got.size() < 200'000;
        });
        // A stop asked for by the sink counts as success; only a real error makes the result a
        // failure.
        QVERIFY(read);
        // The upper bound shows that the sink was not fed the rest of the file after it said no.
        // Without a working stop, got would grow to more than 3 million bytes.
        QVERIFY(got.size() >= 200'000 && got.size() < 400'000);
        QVERIFY(got == m_content.left(got.size()));
        // The connection is still usable afterwards.
        QVERIFY((*connection)->stat(m_sftp.root() + QStringLiteral("/notes.txt")));

        // The answers still in flight when the sink stops go, in order, to the one for them.
        const auto entry = (*file)->stat();
        QVERIFY(entry);
        QCOMPARE(entry->size, std::optional<qint64>(m_content.size()));
        QCOMPARE(entry->name, QStringLiteral("big film.mkv"));
        QByteArray taken;
        QByteArray rest;
        // Sixteen requests of 8192 bytes cover offsets 1000 up to 132,072. The first sink refuses
        // after one block, and the second one receives what the other requests bring.
        const auto stopped = (*file)->readRange(
            1000, std::nullopt,
            [&](const char *data, qsizetype size) {
                taken.append(data, size);
                return false;
            },
            8192, 16,
            [&](const char *data, qsizetype size) {
                rest.append(data, size);
                return true;
            });
        QVERIFY(stopped);
        // The block that the sink answered with false belongs to it and is not handed out again:
        // 8192 bytes are here, and the remaining 15 blocks, 122,880 bytes, are in rest.
        QCOMPARE(taken.size(), 8192);
        QCOMPARE(rest.size(), 15 * 8192);
        // Joining both parts without a gap or an overlap proves that the late answers arrived in
        // file order.
        QVERIFY(taken + rest == m_content.mid(1000, 16 * 8192));
        QVERIFY((*connection)->stat(m_sftp.root() + QStringLiteral("/notes.txt")));
    }

    // Started with fewer reads in flight, a read gives the same bytes, and a stop says which
    // answers were still on their way.
    void sftpStartsWithFewReadsInFlight()
    {
        auto connection = SftpConnection::open(sftpLogin());
        QVERIFY(connection);
        auto file = (*connection)->openForReading(m_sftp.root() + QStringLiteral("/Movies/big film.mkv"));
        QVERIFY(file);
        Collected collected;
        // The last argument is the number of reads in flight at the start, here 1, below the depth
        // of 16. The two empty arguments leave out the callbacks for late answers and for the
        // range in flight.
        const auto read = (*file)->readRange(5, std::nullopt, collected.sink(), 8192, 16, {}, {}, 1);
        QVERIFY(read);
        QVERIFY(collected.bytes == m_content.mid(5));

        QByteArray rest;
        std::optional<std::pair<qint64, qint64>> inFlight;
        // Three reads are in flight at the start, at offsets 1000, 9192 and 17,384. The sink
        // refuses the first block, so the other two are still on their way.
        const auto stopped = (*file)->readRange(
            1000, std::nullopt, [](const char *, qsizetype) { return false; }, 8192, 16,
            [&](const char *data, qsizetype size) {
                rest.append(data, size);
                return true;
            },
            [&](qint64 from, qint64 to) {
                inFlight = {from, to};
            },
            3);
        QVERIFY(stopped);
        // The range is half open: from 9192 up to but not including 25,576, which is two blocks.
        // Because inFlight is optional, a callback that was not called would show up as an empty
        // value here.
        QCOMPARE(inFlight, (std::optional<std::pair<qint64, qint64>>({1000 + 8192, 1000 + 3 * 8192})));
        QVERIFY(rest == m_content.mid(1000 + 8192, 2 * 8192));
        QVERIFY((*connection)->stat(m_sftp.root() + QStringLiteral("/notes.txt")));
    }

    // Pieces read with all their requests in flight at once: each from its offset up to the end
    // of the file, and the connection goes on serving afterwards.
    void sftpReadsPiecesTogether()
    {
        auto connection = SftpConnection::open(sftpLogin());
        QVERIFY(connection);
        auto file = (*connection)->openForReading(m_sftp.root() + QStringLiteral("/Movies/big film.mkv"));
        QVERIFY(file);
        const qint64 size = m_content.size();
        // The pieces are out of order and partly overlap. The fourth runs past the end and yields
        // 10 bytes, the fifth starts beyond the end, and the sixth has no length, so both of those
        // yield none.
        const QList<SftpFile::Piece> pieces{{0, 100},          {size - 70'000, 70'000}, {1'000'001, 200'000},
                                            {size - 10, 5000}, {size + 10, 100},        {5, 0}};
        // Bytes are placed by the offset they come with, so the test does not depend on the order
        // in which answers arrive.
        QByteArray got(m_content.size(), '\0');
        qint64 handed = 0;
        const auto read = (*file)->readPieces(
            pieces,
            [&](qint64 offset, const char *data, qsizetype bytes) {
                // On failure QVERIFY leaves just this callback, not the test. The failure is
                // recorded and the block is neither stored nor counted.
                QVERIFY(offset >= 0 && offset + bytes <= size);
                got.replace(offset, bytes, data, bytes);
                handed += bytes;
            },
            32 * 1024);
        QVERIFY2(read, read ? "" : qPrintable(read.error().message()));
        // There is one count for each piece, in the order asked, including the pieces that yielded
        // nothing.
        QCOMPARE(read->size(), pieces.size());
        qint64 expectedTotal = 0;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const QByteArray expected =
                pieces[i].offset >= size ? QByteArray() : m_content.mid(pieces[i].offset, pieces[i].length);
            QCOMPARE(read->at(i), expected.size());
            QVERIFY2(got.mid(pieces[i].offset, expected.size()) == expected, qPrintable(QString::number(i)));
            expectedTotal += expected.size();
        }
        // The sum is 100 + 70,000 + 200,000 + 10 = 270,110. The last 10 bytes of the file belong
        // to two pieces and are counted twice, so each piece must get its own delivery.
        QCOMPARE(handed, expectedTotal);
        // An ordinary read on the same handle shows that no answer to the pieces was left behind
        // to be mistaken for a later one.
        Collected after;
        QVERIFY((*file)->readRange(1000, 5000, after.sink()));
        QVERIFY(after.bytes == m_content.mid(1000, 5000));
    }

    // The time a file was last changed, as its entry and its open handle tell it.
    void sftpTellsWhenAFileWasModified()
    {
        const QString path = m_sftp.root() + QStringLiteral("/notes.txt");
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        {
            // ReadWrite keeps the content, whereas WriteOnly would truncate the file. The inner
            // scope closes the file before the server is asked about it.
            QFile local(path);
            QVERIFY(local.open(QIODevice::ReadWrite) && local.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        auto connection = SftpConnection::open(sftpLogin());
        QVERIFY(connection);
        // Times are whole seconds since the epoch. The path and the open handle are asked
        // separately because they are two different requests.
        QCOMPARE((*connection)->stat(path)->modified, std::optional<qint64>(1'700'000'000));
        auto file = (*connection)->openForReading(path);
        QVERIFY(file);
        QCOMPARE((*file)->stat()->modified, std::optional<qint64>(1'700'000'000));
    }

    // Each row spoils one part of a login that otherwise works, and gives the kind and a piece of
    // the message expected from it.
    void sftpFailuresSayWhatWentWrong_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password") << QStringLiteral("password") << int(FileShareError::Kind::Authentication)
                                        << QStringLiteral("refused the user name or password");
        QTest::newRow("changed host key") << QStringLiteral("hostkey") << int(FileShareError::Kind::HostKeyChanged)
                                          << QStringLiteral("Changed host key: 127.0.0.1:");
        // The text stops at the colon because the port is picked by the system and differs between
        // runs.
        QTest::newRow("nothing listening") << QStringLiteral("port") << int(FileShareError::Kind::Connect)
                                           << QStringLiteral("Could not connect to 127.0.0.1:");
    }

    void sftpFailuresSayWhatWentWrong()
    {
        QFETCH(QString, what);
        QFETCH(int, kind);
        QFETCH(QString, text);
        auto login = sftpLogin();
        if (what == QLatin1String("password"))
            login.password = QStringLiteral("wrong-Pa55word");
        // The user name and password stay correct here, so the refusal can only come from the
        // comparison of host keys.
        if (what == QLatin1String("hostkey"))
            login.expectedHostKey = SshHostKey{QStringLiteral("ssh-ed25519"),
                                               QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")};
        if (what == QLatin1String("port"))
            login.port = closedPort();
        QTest::qWait(100); // sshd's lines about the earlier connections
        // The server's log grows through the whole run, so its length is noted to look later at
        // just the lines this attempt added.
        const qsizetype logBefore = m_sftp.log().size();
        const auto connection = SftpConnection::open(login);
        QVERIFY(!connection);
        QCOMPARE(int(kindOf(connection.error())), kind);
        QVERIFY2(connection.error().message().contains(text), qPrintable(connection.error().message()));
        // Messages may reach the screen or a log and must not contain the password, in the rows
        // where it is the right one as well.
        QVERIFY(!connection.error().message().contains(login.password));
        if (what == QLatin1String("hostkey")) {
            // Refused before signing in: the impostor never saw a password.
            QTest::qWait(200);
            // sshd writes "password for" for accepted and for failed passwords alike, so its
            // absence shows that no password was tried. Without the cut at logBefore, the sign-ins
            // of earlier tests would match.
            QVERIFY2(!m_sftp.log().mid(logBefore).contains(QLatin1String("password for")), qPrintable(m_sftp.log()));
        }
    }

    void sftpMissingFolderIsNotFound()
    {
        auto connection = SftpConnection::open(sftpLogin());
        QVERIFY(connection);
        const auto listing = (*connection)->listDirectory(m_sftp.root() + QStringLiteral("/Nope"));
        QVERIFY(!listing);
        QCOMPARE(kindOf(listing.error()), FileShareError::Kind::NotFound);
        // The message names the path that was asked for, so a user can tell which folder is
        // missing.
        QVERIFY(listing.error().message().contains(QLatin1String("/Nope")));
        // Opening a missing file must fail at once, not at the first read. It goes over the
        // connection that has just reported the missing folder.
        QVERIFY(!(*connection)->openForReading(m_sftp.root() + QStringLiteral("/missing.mkv")));
    }

    // ---- FTP

    void ftpListsAFolderWithKindsAndSizes()
    {
        // Constructing the client reports no result; a failed connection or sign-in comes back
        // from a request, so the first listing is checked with its message.
        FtpClient client(ftpLogin());
        const auto root = client.listDirectory(QStringLiteral("/"));
        QVERIFY2(root, root ? "" : qPrintable(root.error().message()));
        QCOMPARE(namesOf(*root),
                 (QStringList{QStringLiteral("Empty"), QStringLiteral("Movies"), QStringLiteral("Películas y más"),
                              QStringLiteral("notes.txt")}));
        QCOMPARE(find(*root, QStringLiteral("Movies"))->kind, RemoteEntryKind::Directory);
        QCOMPARE(find(*root, QStringLiteral("notes.txt"))->kind, RemoteEntryKind::File);
        QCOMPARE(find(*root, QStringLiteral("notes.txt"))->size, std::optional<qint64>(5));

        const auto spanish = client.listDirectory(QStringLiteral("/Películas y más/"));
        QVERIFY(spanish);
        QCOMPARE(namesOf(*spanish), QStringList{QStringLiteral("año 1.mp4")});
        // Ten bytes, the length of "1234567890".
        QCOMPARE(spanish->first().size, std::optional<qint64>(10));

        // An empty folder is a success with an empty list, which has to stay distinct from the
        // missing folder below.
        const auto empty = client.listDirectory(QStringLiteral("/Empty"));
        QVERIFY(empty);
        QVERIFY(empty->isEmpty());

        const auto missing = client.listDirectory(QStringLiteral("/Nope"));
        QVERIFY(!missing);
        QCOMPARE(kindOf(missing.error()), FileShareError::Kind::NotFound);
        QVERIFY2(missing.error().message().contains(QLatin1String("refused to open the folder /Nope")),
                 qPrintable(missing.error().message()));
        // The same client goes on after a refusal.
        QVERIFY(client.listDirectory(QStringLiteral("/Movies")));
    }

    void ftpReadsSizesAndRanges()
    {
        FtpClient client(ftpLogin());
        const QString path = QStringLiteral("/Movies/big film.mkv");
        const auto size = client.fileSize(path);
        QVERIFY2(size, size ? "" : qPrintable(size.error().message()));
        // There are two layers: the result says whether the request worked, and the optional
        // inside it whether a size is known.
        QCOMPARE(*size, std::optional<qint64>(m_content.size()));

        // Here last is the offset of the final byte, included in the range, unlike the length that
        // the SFTP reads take.
        struct Case {
            qint64 offset;
            std::optional<qint64> last;
        };
        for (const Case c : {Case{0, std::nullopt}, Case{1'500'000, 1'600'000},
                             Case{m_content.size() - 1, std::nullopt}, Case{17, 17}}) {
            Collected collected;
            const auto read = client.readRange(path, c.offset, c.last, collected.sink());
            QVERIFY2(read, read ? "" : qPrintable(read.error().message()));
            // Since last is included, the length is last - offset + 1: 1,500,000 to 1,600,000
            // gives 100,001 bytes, and 17 to 17 gives one. Without a last byte, -1 takes the rest.
            const QByteArray expected = m_content.mid(c.offset, c.last ? *c.last - c.offset + 1 : -1);
            QCOMPARE(*read, expected.size());
            QVERIFY(collected.bytes == expected);
        }

        // One transfer that learns the size before its first byte.
        for (const qint64 offset : {qint64(0), qint64(2'000'000), m_content.size(), m_content.size() + 5}) {
            std::optional<qint64> told;
            int begins = 0;
            Collected collected;
            // The first callback receives the size and the second the bytes. It returns true only
            // while nothing has been collected, so a size told after the first byte would get the
            // answer false.
            const auto read = client.readFrom(
                path, offset,
                [&](std::optional<qint64> size) {
                    ++begins;
                    told = size;
                    return collected.bytes.isEmpty();
                },
                collected.sink());
            QVERIFY2(read, read ? "" : qPrintable(read.error().message()));
            QCOMPARE(begins, 1);
            // The size told is that of the whole file, not of the part being sent: from offset
            // 2,000,000 it is still 3,145,851. Offsets at or past the end tell it as well and
            // bring no bytes.
            QCOMPARE(told, std::optional<qint64>(m_content.size()));
            QVERIFY(collected.bytes == m_content.mid(offset));
        }

        QByteArray got;
        const auto stopped = client.readRange(path, 0, std::nullopt, [&](const char *data, qsizetype n) {
            got.append(data, n);
            return got.size() < 100'000;
        });
        QVERIFY(stopped);
        QVERIFY(got == m_content.left(got.size()));
        // Stopping a transfer halfway must leave the client able to make its next request.
        QVERIFY(client.fileSize(QStringLiteral("/notes.txt")));

        const auto missing = client.fileSize(QStringLiteral("/missing.mkv"));
        QVERIFY(!missing);
        QCOMPARE(kindOf(missing.error()), FileShareError::Kind::NotFound);
    }

    void ftpFailuresSayWhatWentWrong()
    {
        // The login is given to a client when it is built, so each failure needs a client of its
        // own.
        auto login = ftpLogin();
        login.password = QStringLiteral("wrong-Pa55word");
        FtpClient wrong(login);
        const auto refused = wrong.listDirectory(QStringLiteral("/"));
        QVERIFY(!refused);
        QCOMPARE(kindOf(refused.error()), FileShareError::Kind::Authentication);
        QVERIFY(!refused.error().message().contains(login.password));

        login = ftpLogin();
        login.port = closedPort();
        FtpClient nobody(login);
        const auto unreachable = nobody.listDirectory(QStringLiteral("/"));
        QVERIFY(!unreachable);
        QCOMPARE(kindOf(unreachable.error()), FileShareError::Kind::Connect);
    }

    // ---- the UI thread's side

    // Listings run on the blocking pool: the caller's event loop keeps turning meanwhile (the
    // job itself waits until a 1 ms timer of the caller has fired a few times).
    void blockingCallsLeaveTheCallerResponsive()
    {
        // The timer and the job on the pool touch this counter from different threads, so it is
        // atomic. Shared ownership keeps it alive for whichever of them finishes last.
        auto ticks = std::make_shared<std::atomic<int>>(0);
        QTimer probe;
        probe.setInterval(1);
        connect(&probe, &QTimer::timeout, this, [ticks] { ++*ticks; });
        probe.start();
        // The login is built on this thread and captured by value, so the job does not reach into
        // the test object.
        const auto login = sftpLogin();
        const auto listing = test::awaitTask(runBlocking([login, ticks] {
            auto connection = SftpConnection::open(login);
            if (!connection)
                return Result<int>(std::unexpected(connection.error()));
            const auto entries = (*connection)->listDirectory(QStringLiteral("/"));
            // If the caller were blocked, the timer could not fire and the count would stay at 0.
            // The loop then gives up after 1000 sleeps of 5 ms, and the check for at least 3 ticks
            // fails instead of hanging.
            for (int waited = 0; *ticks < 3 && waited < 5000; waited += 5)
                QThread::msleep(5);
            return entries ? Result<int>(ticks->load()) : Result<int>(std::unexpected(entries.error()));
        }));
        probe.stop();
        QVERIFY2(listing, listing ? "" : qPrintable(listing.error().message()));
        QVERIFY2(*listing >= 3, qPrintable(QString::number(*listing)));
    }

private:
    // Reads the port and the credentials from the server, so it is of use only after initTestCase
    // has started it. No expected host key is set; the test of a changed key adds one.
    SftpLogin sftpLogin() const
    {
        SftpLogin login;
        login.host = QStringLiteral("127.0.0.1");
        login.port = m_sftp.port();
        login.user = m_sftp.user();
        login.password = m_sftp.password();
        login.connectTimeout = 5s;
        return login;
    }
    // The counterpart for FTP, with the same need for a started server. Both helpers return a
    // fresh object, which a test can alter without affecting the others.
    FtpLogin ftpLogin() const
    {
        FtpLogin login;
        login.host = QStringLiteral("127.0.0.1");
        login.port = m_ftp.port();
        login.user = m_ftp.user();
        login.password = m_ftp.password();
        login.timeout = 5s;
        return login;
    }

    test::SftpTestServer m_sftp;
    test::FtpTestServer m_ftp;
    // Written once in initTestCase and then only read; both servers hold these bytes as
    // "Movies/big film.mkv".
    QByteArray m_content;
};

// Runs the tests with an event loop but without a display, which is enough for the timer and the
// waits. The moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(FileShareClientsTest)
#include "test_file_share_clients.moc"
