// The loopback stream proxy: its HTTP rules and address, and the proxy serving files of real
// sshd and FTP servers on 127.0.0.1.

#include "app/core/network/ftp_sftp_stream_proxy.h"
#include "app/core/network/stream_address.h"
#include "app/core/network/stream_proxy_http.h"
#include "app/core/network/stream_proxy_isolate.h"
#include "app/core/network/stream_proxy_read_ahead.h"
#include "app/core/network/stream_proxy_shared_reads.h"
#include "platform/security/redactor.h"
#include "proxy_test_support.h"
#include "support/await_task.h"
#include "support/ftp_test_server.h"
#include "support/sftp_test_server.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <thread>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::network;
using namespace velmo::test;

namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (auto &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

QString errorText(const std::exception_ptr &error)
{
    return describeException(error);
}

template <class T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

} // namespace

class StreamProxyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_content = randomBytes(1000, 3);
        QVERIFY(m_sftp.writeFile(QStringLiteral("Movies/clip one.mkv"), m_content));
        QVERIFY(m_sftp.writeFile(QStringLiteral("Movies/film.MP4"), m_content.left(10)));
        QVERIFY(m_ftp.writeFile(QStringLiteral("Movies/clip one.mkv"), m_content));
        QVERIFY(m_ftp.writeFile(QStringLiteral("Movies/film.MP4"), m_content.left(10)));
        QVERIFY(m_sftp.writeFile(QStringLiteral("Movies/empty.mkv"), {}));
        m_big = randomBytes(8 * 1024 * 1024, 5);
        QVERIFY(m_sftp.writeFile(QStringLiteral("Movies/big.mkv"), m_big));
        m_ahead = randomBytes(kAheadSize, 6);
        QVERIFY(m_ftp.writeFile(QStringLiteral("Movies/empty.mkv"), {}));
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.error()));
        QVERIFY2(m_ftp.start(), qPrintable(m_ftp.error()));

        StreamProxyOptions options;
        options.worker.connectTimeout = 5s;
        // Files of a megabyte have a middle that is not read ahead.
        options.worker.readAheadStartBytes = kReadAhead;
        options.worker.readAheadEndBytes = kReadAhead;
        m_proxy = std::make_shared<FtpSftpStreamProxy>(options);
        awaitTask(m_proxy->start());
        QVERIFY(m_proxy->port());
        QVERIFY(m_proxy->token().size() >= 32);
        registerShares();
    }

    // ---- the rules, without a server

    void rangeAnswers_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("range");
        QTest::addColumn<std::optional<qint64>>("size");
        QTest::addColumn<RangeAnswer>("expected");
        const auto none = std::optional<QByteArray>();
        const auto size = std::optional<qint64>(1000);
        QTest::newRow("no range") << none << size << RangeAnswer{200, 0, 1000, {}};
        QTest::newRow("open end") << std::optional<QByteArray>("bytes=100-") << size
                                  << RangeAnswer{206, 100, 900, "bytes 100-999/1000"};
        QTest::newRow("closed") << std::optional<QByteArray>("bytes=100-199") << size
                                << RangeAnswer{206, 100, 100, "bytes 100-199/1000"};
        QTest::newRow("end past the file")
            << std::optional<QByteArray>("bytes=900-5000") << size << RangeAnswer{206, 900, 100, "bytes 900-999/1000"};
        QTest::newRow("last byte") << std::optional<QByteArray>("bytes=999-") << size
                                   << RangeAnswer{206, 999, 1, "bytes 999-999/1000"};
        QTest::newRow("suffix") << std::optional<QByteArray>("bytes=-10") << size
                                << RangeAnswer{206, 990, 10, "bytes 990-999/1000"};
        QTest::newRow("suffix longer than the file")
            << std::optional<QByteArray>("bytes=-5000") << size << RangeAnswer{206, 0, 1000, "bytes 0-999/1000"};
        QTest::newRow("first of a list") << std::optional<QByteArray>("bytes=0-9, 20-29") << size
                                         << RangeAnswer{206, 0, 10, "bytes 0-9/1000"};
        QTest::newRow("start at the end")
            << std::optional<QByteArray>("bytes=1000-") << size << RangeAnswer{416, 0, 0, "bytes */1000"};
        QTest::newRow("empty suffix") << std::optional<QByteArray>("bytes=-0") << size
                                      << RangeAnswer{416, 0, 0, "bytes */1000"};
        // What is no satisfiable byte range is answered as one that starts past the end.
        const RangeAnswer unsatisfiable{416, 0, 0, "bytes */1000"};
        QTest::newRow("end before start") << std::optional<QByteArray>("bytes=500-100") << size << unsatisfiable;
        QTest::newRow("not bytes") << std::optional<QByteArray>("items=1-2") << size << unsatisfiable;
        QTest::newRow("no dash") << std::optional<QByteArray>("bytes=abc") << size << unsatisfiable;
        QTest::newRow("no numbers") << std::optional<QByteArray>("bytes=-") << size << unsatisfiable;
        QTest::newRow("a word for a number") << std::optional<QByteArray>("bytes=10-x") << size << unsatisfiable;
        QTest::newRow("a negative start") << std::optional<QByteArray>("bytes=--5") << size << unsatisfiable;
        QTest::newRow("empty header") << std::optional<QByteArray>("") << size << unsatisfiable;
        QTest::newRow("empty file") << std::optional<QByteArray>("bytes=100-") << std::optional<qint64>(0)
                                    << RangeAnswer{200, 0, std::nullopt, {}};
        QTest::newRow("no size") << std::optional<QByteArray>("bytes=100-") << std::optional<qint64>()
                                 << RangeAnswer{200, 0, std::nullopt, {}};
    }

    void rangeAnswers()
    {
        QFETCH(std::optional<QByteArray>, range);
        QFETCH(std::optional<qint64>, size);
        QFETCH(RangeAnswer, expected);
        const RangeAnswer answer = answerRange(range, size);
        QCOMPARE(answer.status, expected.status);
        QCOMPARE(answer.start, expected.start);
        QCOMPARE(answer.length, expected.length);
        QCOMPARE(answer.contentRange, expected.contentRange);
    }

    void contentTypes()
    {
        const std::pair<const char *, const char *> cases[] = {
            {"/a.mp4", "video/mp4"},
            {"/a.MKV", "video/x-matroska"},
            {"/a.avi", "video/x-msvideo"},
            {"/a.mov", "video/quicktime"},
            {"/a.webm", "video/webm"},
            {"/a.ts", "video/mp2t"},
            {"/a.mp3", "audio/mpeg"},
            {"/a.flac", "audio/flac"},
            {"/a.m4a", "audio/mp4"},
            {"/a.mkv.part", "application/octet-stream"},
            {"/noext", "application/octet-stream"},
        };
        for (const auto &[path, type] : cases)
            QCOMPARE(contentTypeFor(QString::fromLatin1(path)), QByteArray(type));
    }

    void addressesAreEncodedPairByPair()
    {
        const StreamTarget example{QStringLiteral("ftp"), QStringLiteral("192.168.1.100"), 2121,
                                   QStringLiteral("media"), QStringLiteral("/Movies/my film.mkv")};
        QCOMPARE(streamAddress(50000, QStringLiteral("t0k-en_~."), example),
                 QStringLiteral("http://127.0.0.1:50000/stream?host=192.168.1.100&port=2121&user=media"
                                "&path=%2FMovies%2Fmy+film.mkv&type=ftp&token=t0k-en_~."));
        StreamTarget noUser = example;
        noUser.user.clear();
        noUser.type = QStringLiteral("sftp");
        noUser.host = QStringLiteral("::1");
        noUser.path = QStringLiteral("/Películas/a&b=c+d.mkv");
        QCOMPARE(streamAddress(1, QStringLiteral("x"), noUser),
                 QStringLiteral("http://127.0.0.1:1/stream?host=%3A%3A1&port=2121&user"
                                "&path=%2FPel%C3%ADculas%2Fa%26b%3Dc%2Bd.mkv&type=sftp&token=x"));
        // What the proxy reads back is what went in.
        const auto pairs =
            decodeQuery(streamAddress(1, QStringLiteral("x"), noUser).section(QLatin1Char('?'), 1).toUtf8());
        QCOMPARE(queryValue(pairs, QStringLiteral("path")), std::optional<QString>(noUser.path));
        QCOMPARE(queryValue(pairs, QStringLiteral("user")), std::optional<QString>(QString()));
        QCOMPARE(queryValue(pairs, QStringLiteral("host")), std::optional<QString>(QStringLiteral("::1")));
        QCOMPARE(queryValue(pairs, QStringLiteral("none")), std::optional<QString>());
    }

    // ---- starting

    void startsOnceForEveryCaller()
    {
        CapturedLog log;
        auto proxy = std::make_shared<FtpSftpStreamProxy>();
        auto first = proxy->start();
        auto second = proxy->start();
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        QVERIFY(proxy->port());
        awaitTask(proxy->start()); // ready: at once
        QTRY_COMPARE(log.matching(QStringLiteral("[StreamProxy] HTTP proxy started on http://127.0.0.1:")).size(), 1);
        QCOMPARE(
            log.matching(QStringLiteral("HTTP proxy started on http://127.0.0.1:") + QString::number(*proxy->port()))
                .size(),
            1);
    }

    void aFailedStartIsRetriedWithANewWorker()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        StreamProxyOptions options;
        options.worker.listenPort = blocker.serverPort();
        CapturedLog log;
        auto proxy = std::make_shared<FtpSftpStreamProxy>(options);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const auto error = failureOf(proxy->start());
            QVERIFY(error);
            QVERIFY2(errorText(error).startsWith(QStringLiteral("Stream proxy failed to start: ")),
                     qPrintable(errorText(error)));
            QVERIFY(!proxy->port());
            QTRY_COMPARE(log.matching(QStringLiteral("[StreamProxy] Failed to start HTTP proxy: ")).size(), attempt);
        }
        QCOMPARE(log.matching(QStringLiteral("[StreamProxy] Isolate error: ")).size(), 2);
        blocker.close();
        awaitTask(proxy->start());
        QCOMPARE(proxy->port(), std::optional<int>(options.worker.listenPort));
    }

    void aStartGivesUpAfterItsTimeOut()
    {
        auto clock = std::make_shared<FakeClock>();
        StreamProxyOptions options;
        options.clock = clock;
        auto proxy = std::make_shared<FtpSftpStreamProxy>(options);
        auto starting = proxy->start();
        // The worker's "ready" waits in the event loop, behind the time-out.
        clock->advance(10s);
        const auto error = failureOf(std::move(starting));
        QVERIFY(error);
        QCOMPARE(errorText(error), QStringLiteral("Stream proxy did not become ready in time"));
        QVERIFY(!proxy->port());
        QTest::qWait(50); // the old worker's late "ready" changes nothing
        QVERIFY(!proxy->port());
        awaitTask(proxy->start());
        QVERIFY(proxy->port());
    }

    void credentialsNeedARunningWorker()
    {
        auto proxy = std::make_shared<FtpSftpStreamProxy>();
        const auto error = failureOf(proxy->registerCredentials({QStringLiteral("ftp"), QStringLiteral("h"), 21}));
        QVERIFY(error);
        QCOMPARE(errorText(error), QStringLiteral("Stream proxy is not running"));
        QVERIFY_THROWS_EXCEPTION(StateError, proxy->addressOf({}));
    }

    // ---- bytes shared between the requests for one file

    void sharedReadsHandOverWhatWasKept_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QByteArray>("expected");
        // Kept below: [0, 100), [100, 150), [40, 180) over them, [300, 310); a file of 1000 bytes.
        const QByteArray bytes = randomBytes(1000, 9);
        QTest::newRow("from the start up to the first gap") << qint64(0) << qint64(1000) << bytes.mid(0, 180);
        QTest::newRow("from inside a piece") << qint64(120) << qint64(1000) << bytes.mid(120, 60);
        QTest::newRow("within the limit") << qint64(10) << qint64(95) << bytes.mid(10, 95);
        QTest::newRow("in a gap") << qint64(200) << qint64(1000) << QByteArray();
        QTest::newRow("a lone piece") << qint64(305) << qint64(1000) << bytes.mid(305, 5);
        QTest::newRow("past the end") << qint64(2000) << qint64(10) << QByteArray();
    }

    void sharedReadsHandOverWhatWasKept()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, limit);
        QFETCH(QByteArray, expected);
        const QByteArray bytes = randomBytes(1000, 9);
        SharedReads reads(1000);
        auto writer = reads.join(QStringLiteral("share/clip.mkv"), 1000);
        for (const auto &[from, size] : {std::pair{0, 100}, std::pair{100, 50}, std::pair{40, 140}, std::pair{300, 10}})
            writer.keep(from, bytes.constData() + from, size);
        const auto reader = reads.join(QStringLiteral("share/clip.mkv"), 1000);
        QCOMPARE(reader.from(offset, limit).join(), expected);
    }

    void sharedReadsLastOnlyWhileTheFileIsRead()
    {
        const QByteArray bytes = randomBytes(1000, 9);
        SharedReads reads(150);
        {
            auto first = reads.join(QStringLiteral("clip"), 1000);
            first.keep(0, bytes.constData(), 100);
            first.keep(100, bytes.constData() + 100, 100); // over the budget: not kept
            first.keep(990, bytes.constData() + 990, 20);  // past the end of the file: not kept
            QCOMPARE(reads.join(QStringLiteral("clip"), 1000).from(0, 1000).join(), bytes.left(100));
            QVERIFY(reads.join(QStringLiteral("clip"), 999).from(0, 1000).isEmpty()); // changed: another file
            QVERIFY(reads.join(QStringLiteral("other"), 1000).from(0, 1000).isEmpty());
        }
        // Nobody reads it any more: read anew.
        QVERIFY(reads.join(QStringLiteral("clip"), 1000).from(0, 1000).isEmpty());
    }

    // Bytes another request has asked its server for are waited for, not asked for again; the
    // wait ends with them or with their announcement, and nothing is waited for unannounced.
    void sharedReadsWaitForBytesOnTheirWay()
    {
        const QByteArray bytes = randomBytes(1000, 9);
        const auto far = std::chrono::steady_clock::now() + 10min; // a wrong wait hangs the test
        SharedReads reads(1000);
        auto reader = reads.join(QStringLiteral("clip"), 1000);
        auto other = reads.join(QStringLiteral("clip"), 1000);
        QVERIFY(other.awaitFrom(100, 50, far).isEmpty()); // none announced: no wait

        auto coming = reader.expect(100, 300);
        QVERIFY(other.isExpected(100) && other.isExpected(299) && !other.isExpected(300) && !other.isExpected(99));
        QList<QByteArray> got;
        std::thread waiter([&] { got = other.awaitFrom(150, 100, far); });
        reader.keep(100, bytes.constData() + 100, 100); // the first half of them
        waiter.join();
        QCOMPARE(got.join(), bytes.mid(150, 50));

        // The rest never comes: the wait ends when they are no longer expected.
        std::thread gaveUp([&] { got = other.awaitFrom(200, 100, far); });
        coming.reset();
        gaveUp.join();
        QVERIFY(got.isEmpty());
        QVERIFY(!other.isExpected(200));
    }

    // A request holds what was read for the file from its arrival, before it knows the size.
    void sharedReadsStayWhileHeld()
    {
        const QByteArray bytes = randomBytes(1000, 9);
        SharedReads reads(1000);
        std::shared_ptr<const void> held;
        {
            auto first = reads.join(QStringLiteral("clip"), 1000);
            first.keep(0, bytes.constData(), 100);
            held = reads.hold(QStringLiteral("clip"));
        }
        QCOMPARE(reads.join(QStringLiteral("clip"), 1000).from(0, 1000).join(), bytes.left(100));
        QVERIFY(!reads.hold(QStringLiteral("other")));
        held.reset();
        QVERIFY(reads.join(QStringLiteral("clip"), 1000).from(0, 1000).isEmpty());
    }

    // Another modification time at the same size is another version: its bytes are not the
    // same file's. A forgotten file starts anew, while the parts already joined keep theirs.
    void sharedReadsTellVersionsApart()
    {
        const QByteArray bytes = randomBytes(1000, 9);
        SharedReads reads(1000);
        auto first = reads.join(QStringLiteral("clip"), FileVersion{1000, 5});
        first.keep(0, bytes.constData(), 100);
        QCOMPARE(reads.join(QStringLiteral("clip"), FileVersion{1000, 5}).from(0, 1000).join(), bytes.left(100));
        QVERIFY(reads.join(QStringLiteral("clip"), FileVersion{1000, 6}).from(0, 1000).isEmpty());
        QVERIFY(reads.join(QStringLiteral("clip"), FileVersion{1000}).from(0, 1000).isEmpty());

        auto again = reads.join(QStringLiteral("clip"), FileVersion{1000, 5});
        again.keep(0, bytes.constData(), 100);
        reads.forget(QStringLiteral("clip"));
        QVERIFY(reads.join(QStringLiteral("clip"), FileVersion{1000, 5}).from(0, 1000).isEmpty());
        QCOMPARE(again.from(0, 1000).join(), bytes.left(100));
    }

    // What was read ahead goes to the requests only while it is current: its own read-ahead (not
    // one begun again after it was dropped), under the share's credentials of now, for its
    // lifetime. A request waits while the file is opened, and for the open file while it is read.
    void readAheadsKeepOnlyWhatIsCurrent()
    {
        const auto far = ReadAheads::Clock::now() + 10min; // a wrong wait hangs the test
        SharedReads reads(1000);
        const auto known = [&](qint64 size, ReadAheads::Clock::time_point at = ReadAheads::Clock::now()) {
            return ReadAheads::Known{FileVersion{size, 1}, at, reads.join(QStringLiteral("clip"), size)};
        };
        const auto opened = [] { return std::optional<ReadAheads::Opened>(ReadAheads::Opened{}); };
        ReadAheads aheads(10min);
        const QString share = QStringLiteral("share");
        const QString clip = QStringLiteral("clip#1");

        const auto ticket = aheads.begin(share, 1, clip);
        QVERIFY(ticket);
        QVERIFY(!aheads.begin(share, 1, clip)); // on its way already
        std::optional<ReadAheads::Known> claimed;
        std::thread claimer([&] { claimed = aheads.claim(clip, far); });
        QVERIFY(aheads.know(clip, *ticket, known(100)));
        claimer.join();
        QVERIFY(claimed);
        QCOMPARE(claimed->version, FileVersion(100, 1));
        std::optional<ReadAheads::Opened> taken;
        std::thread taker([&] { taken = aheads.takeFile(clip, far); });
        QVERIFY(aheads.finish(clip, *ticket, opened()).kept);
        taker.join();
        QVERIFY(taken);
        QVERIFY(!aheads.takeFile(clip, far)); // the first one's only
        QCOMPARE(aheads.claim(clip, far)->version.size, 100);

        // Failed: whoever waits goes on without it.
        QVERIFY(aheads.begin(share, 1, clip)); // its file taken: read anew for the next play
        const auto failing = aheads.begin(share, 1, QStringLiteral("failing#1"));
        std::thread gaveUp([&] { claimed = aheads.claim(QStringLiteral("failing#1"), far); });
        QVERIFY(!aheads.finish(QStringLiteral("failing#1"), *failing, std::nullopt).kept);
        gaveUp.join();
        QVERIFY(!claimed);

        // Dropped while on its way, then begun again: the first one's end is not the second's.
        aheads.drop(clip);
        const auto first = aheads.begin(share, 1, clip);
        aheads.drop(clip);
        const auto second = aheads.begin(share, 1, clip);
        QVERIFY(first && second);
        QVERIFY(!aheads.know(clip, *first, known(200)));
        const auto late = aheads.finish(clip, *first, opened());
        QVERIFY(!late.kept && late.released);
        QVERIFY(aheads.know(clip, *second, known(300)));
        QVERIFY(aheads.finish(clip, *second, opened()).kept);
        QCOMPARE(aheads.claim(clip, far)->version.size, 300);

        // New credentials: what was read under the old ones goes, also what ends afterwards.
        const auto other = aheads.begin(share, 1, QStringLiteral("other#1"));
        QVERIFY(other);
        QCOMPARE(aheads.changeCredentials(share, 2).size(), size_t(1));
        QVERIFY(!aheads.claim(clip, far));
        QVERIFY(!aheads.know(QStringLiteral("other#1"), *other, known(10)));
        QVERIFY(!aheads.finish(QStringLiteral("other#1"), *other, opened()).kept);
        QVERIFY(!aheads.begin(share, 1, clip)); // asked under the old ones
        QVERIFY(aheads.changeCredentials(QStringLiteral("another share"), 7).empty());

        // Past its lifetime nothing is trusted, and the open file goes at the next sweep.
        ReadAheads brief(0ms);
        const auto once = brief.begin(share, 1, clip);
        QVERIFY(brief.know(clip, *once, known(100, ReadAheads::Clock::now() - 1ms)));
        QVERIFY(brief.finish(clip, *once, opened()).kept);
        QVERIFY(!brief.claim(clip, far));
        QVERIFY(!brief.takeFile(clip, far));
        QCOMPARE(brief.expired().size(), size_t(1));
        QVERIFY(brief.dropAll().empty());
    }

    // A request that finds no idle connection waits for one on its way back rather than sign
    // in anew; without one on its way it does not wait.
    void sftpConnectionsOnTheirWayBackAreWaitedFor()
    {
        StreamProxySettings settings;
        settings.returningSftpWait = 10min; // a wrong wait hangs the test
        ProxyState state({}, settings, QStringLiteral("token"));
        const QString host = QStringLiteral("127.0.0.1");
        files::SftpLogin login{host, m_sftp.port(), m_sftp.user(), m_sftp.password(), std::nullopt, 5s};
        auto opened = files::SftpConnection::open(login);
        QVERIFY2(opened, opened ? "" : qPrintable(opened.error().message()));
        files::SftpConnection *const connection = opened->get();

        QVERIFY(!state.takeIdleSftp(host, m_sftp.port(), m_sftp.user()));
        auto returning = state.returningSftp(host, m_sftp.port(), m_sftp.user());
        std::unique_ptr<files::SftpConnection> taken;
        std::thread waiter([&] { taken = state.takeIdleSftp(host, m_sftp.port(), m_sftp.user()); });
        state.keepIdleSftp(host, m_sftp.port(), m_sftp.user(), std::move(*opened));
        returning.reset();
        waiter.join();
        QCOMPARE(taken.get(), connection);

        // Announced but dropped (its request failed): the waiter goes on to sign in.
        returning = state.returningSftp(host, m_sftp.port(), m_sftp.user());
        std::unique_ptr<files::SftpConnection> none;
        std::thread gaveUp([&] { none = state.takeIdleSftp(host, m_sftp.port(), m_sftp.user()); });
        returning.reset();
        gaveUp.join();
        QVERIFY(!none);
        // Another share's connection on its way back is not waited for.
        returning = state.returningSftp(host, m_sftp.port(), QStringLiteral("someone else"));
        QVERIFY(!state.takeIdleSftp(host, m_sftp.port(), m_sftp.user()));
    }

    // A player keeps its first request open while it asks again from near the start: the second
    // answer is the file's bytes, whichever part came from what the first one read.
    void sftpRequestsShareWhatTheyRead()
    {
        const QByteArray file = target(QStringLiteral("sftp"), QStringLiteral("/Movies/big.mkv"));
        QTcpSocket first;
        first.setReadBufferSize(64 * 1024); // it reads slowly, so the proxy is still serving it
        first.connectToHost(QStringLiteral("127.0.0.1"), quint16(*m_proxy->port()));
        QVERIFY(first.waitForConnected(5000));
        first.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        first.write("GET " + file + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(*m_proxy->port())
                    + "\r\n\r\n");
        QByteArray got;
        while (got.size() < 1'000'000 && first.waitForReadyRead(5000))
            got += first.readAll();
        QVERIFY(got.startsWith("HTTP/1.1 200"));
        for (const auto &[from, to] :
             {std::pair{qint64(735), std::optional<qint64>()}, std::pair{qint64(10), std::optional<qint64>(99'999)},
              std::pair{qint64(8'000'000), std::optional<qint64>()}}) {
            const QByteArray range =
                "bytes=" + QByteArray::number(from) + '-' + (to ? QByteArray::number(*to) : QByteArray());
            const auto reply = fetch(*m_proxy->port(), file, {{"Range", range}});
            QCOMPARE(reply.status, 206);
            QVERIFY(reply.body == m_big.mid(from, to ? *to - from + 1 : -1));
        }
        first.abort();
    }

    // A player hangs up on its first request with many reads still in flight and at once asks
    // from near the start: the answer is the file's bytes, however much of it those reads gave.
    void sftpRequestsTakeWhatAnAbandonedOneStillReads()
    {
        StreamProxyOptions options;
        options.worker.connectTimeout = 5s;
        options.worker.sftpFirstReadDepth = options.worker.sftpReadDepth;
        auto proxy = std::make_shared<FtpSftpStreamProxy>(options);
        awaitTask(proxy->start());
        awaitTask(proxy->registerCredentials({QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(),
                                              m_sftp.user(), m_sftp.password(), m_sftp.hostKeyText()}));
        const StreamTarget big{QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(), m_sftp.user(),
                               m_sftp.root() + QStringLiteral("/Movies/big.mkv")};
        const QString address = streamAddress(*proxy->port(), proxy->token(), big);
        const QByteArray file = address.mid(address.indexOf(QStringLiteral("/stream"))).toUtf8();
        for (const qint64 from : {qint64(735), qint64(3'000'000)}) {
            QTcpSocket first;
            first.connectToHost(QStringLiteral("127.0.0.1"), quint16(*proxy->port()));
            QVERIFY(first.waitForConnected(5000));
            first.write("GET " + file + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(*proxy->port())
                        + "\r\n\r\n");
            QByteArray got;
            while (got.size() < 100'000 && first.waitForReadyRead(5000))
                got += first.readAll();
            QVERIFY(got.startsWith("HTTP/1.1 200"));
            first.abort();
            const auto reply = fetch(*proxy->port(), file, {{"Range", "bytes=" + QByteArray::number(from) + "-"}});
            QCOMPARE(reply.status, 206);
            QVERIFY(reply.body == m_big.mid(from));
        }
    }

    // ---- serving

    void servesRanges_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("length");
        for (const QString &type : {QStringLiteral("sftp"), QStringLiteral("ftp")}) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(type + QLatin1Char(' ') + QLatin1String(name))) << type;
            };
            row("whole file") << QByteArray() << 200 << QByteArray() << qint64(0) << qint64(1000);
            row("from byte 100") << QByteArray("bytes=100-") << 206 << QByteArray("bytes 100-999/1000") << qint64(100)
                                 << qint64(900);
            row("closed range") << QByteArray("bytes=100-199") << 206 << QByteArray("bytes 100-199/1000") << qint64(100)
                                << qint64(100);
            row("end cut to the file") << QByteArray("bytes=990-5000") << 206 << QByteArray("bytes 990-999/1000")
                                       << qint64(990) << qint64(10);
            row("suffix") << QByteArray("bytes=-1") << 206 << QByteArray("bytes 999-999/1000") << qint64(999)
                          << qint64(1);
            row("past the end") << QByteArray("bytes=1000-") << 416 << QByteArray("bytes */1000") << qint64(0)
                                << qint64(0);
            row("inverted") << QByteArray("bytes=500-100") << 416 << QByteArray("bytes */1000") << qint64(0)
                            << qint64(0);
            row("unreadable") << QByteArray("bytes=five-") << 416 << QByteArray("bytes */1000") << qint64(0)
                              << qint64(0);
        }
    }

    void servesRanges()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(qint64, start);
        QFETCH(qint64, length);
        CapturedLog log;
        Headers headers;
        if (!range.isEmpty())
            headers.append({"Range", range});
        const auto reply = fetch(*m_proxy->port(), target(type, QStringLiteral("/Movies/clip one.mkv")), headers);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.headers.value("content-range"), contentRange);
        if (status == 416) {
            QVERIFY(reply.body.isEmpty());
            return;
        }
        QCOMPARE(reply.headers.value("accept-ranges"), QByteArray("bytes"));
        QCOMPARE(reply.headers.value("content-type"), QByteArray("video/x-matroska"));
        QCOMPARE(reply.headers.value("content-length"), QByteArray::number(length));
        QVERIFY(reply.body == m_content.mid(start, length));
        QTRY_VERIFY(!log.matching(QStringLiteral("[StreamProxy] Stream request received for ") + type
                                  + QStringLiteral("://127.0.0.1:") + QString::number(port(type)) + root(type)
                                  + QStringLiteral("/Movies/clip one.mkv"))
                         .isEmpty());
    }

    void headAndContentTypes()
    {
        for (const QString &type : {QStringLiteral("sftp"), QStringLiteral("ftp")}) {
            const auto head =
                fetch(*m_proxy->port(), target(type, QStringLiteral("/Movies/clip one.mkv")), {}, QByteArray(), "HEAD");
            QCOMPARE(head.status, 200);
            QCOMPARE(head.headers.value("content-length"), QByteArray("1000"));
            QVERIFY(head.body.isEmpty());
            const auto mp4 = fetch(*m_proxy->port(), target(type, QStringLiteral("/Movies/film.MP4")));
            QCOMPARE(mp4.status, 200);
            QCOMPARE(mp4.headers.value("content-type"), QByteArray("video/mp4"));
            QVERIFY(mp4.body == m_content.left(10));
            // Nothing to cut a range from: 200, no range and no length.
            const auto empty =
                fetch(*m_proxy->port(), target(type, QStringLiteral("/Movies/empty.mkv")), {{"Range", "bytes=0-"}});
            QCOMPARE(empty.status, 200);
            QVERIFY(!empty.hasHeader("content-range") && !empty.hasHeader("content-length"));
            QVERIFY(empty.body.isEmpty());
        }
    }

    // A file the share does not have, or a folder, is not there to be served: 404, not a failure
    // of the server.
    void missingFilesAndFoldersAreNotFound()
    {
        for (const QString &type : {QStringLiteral("sftp"), QStringLiteral("ftp")}) {
            for (const QString &path : {QStringLiteral("/Movies/missing.mkv"), QStringLiteral("/Movies")}) {
                for (const auto &headers : {Headers{}, Headers{{"Range", "bytes=100-"}}}) {
                    const auto reply = fetch(*m_proxy->port(), target(type, path), headers);
                    QVERIFY2(reply.status == 404,
                             qPrintable(type + path + QStringLiteral(": ") + QString::number(reply.status)));
                    QVERIFY(reply.body.isEmpty());
                }
            }
            // The share still serves its files afterwards.
            QCOMPARE(fetch(*m_proxy->port(), target(type, QStringLiteral("/Movies/clip one.mkv"))).status, 200);
        }
    }

    // Connections that never send a request hold no request thread: with a thousand of them
    // open, a request with the token is served at once. Past the limit of waiting connections,
    // the one waiting longest is dropped.
    void idleConnectionsDoNotStallRequests()
    {
        StreamProxyOptions options;
        options.worker.connectTimeout = 5s;
        options.worker.requestTimeout = 10min; // idle ones are never timed out during the test
        options.worker.waitingConnections = 64;
        auto proxy = std::make_shared<FtpSftpStreamProxy>(options);
        awaitTask(proxy->start());
        awaitTask(proxy->registerCredentials({QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(),
                                              m_sftp.user(), m_sftp.password(), m_sftp.hostKeyText()}));
        const StreamTarget clip{QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(), m_sftp.user(),
                                m_sftp.root() + QStringLiteral("/Movies/clip one.mkv")};
        const QString address = streamAddress(*proxy->port(), proxy->token(), clip);
        const QByteArray file = address.mid(address.indexOf(QStringLiteral("/stream"))).toUtf8();

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        const auto openIdle = [&](const QByteArray &sent) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, quint16(*proxy->port()));
            QVERIFY(socket->waitForConnected(5000));
            if (!sent.isEmpty()) {
                socket->write(sent);
                QVERIFY(socket->waitForBytesWritten(5000));
            }
            idle.push_back(std::move(socket));
        };
        // The oldest is dropped once more wait than the limit.
        openIdle({});
        for (int i = 0; i < 64; ++i)
            openIdle(i % 2 ? QByteArray("GET /stream?type=sftp") : QByteArray());
        QVERIFY(idle.front()->waitForDisconnected(10'000));
        QCOMPARE(idle.back()->state(), QAbstractSocket::ConnectedState);

        while (idle.size() < 1000)
            openIdle(idle.size() % 3 ? QByteArray() : QByteArray("GET " + file.left(20)));
        const auto reply = fetch(*proxy->port(), file, {{"Range", "bytes=10-19"}});
        QCOMPARE(reply.status, 206);
        QVERIFY(reply.body == m_content.mid(10, 10));
    }

    void refusesWhatItShouldNotServe_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<std::optional<QByteArray>>("host");
        QTest::addColumn<int>("status");
        const std::optional<QByteArray> ownHost = QByteArray();
        const QByteArray good = target(QStringLiteral("sftp"), QStringLiteral("/Movies/clip one.mkv"));
        QByteArray noToken = good;
        noToken.truncate(noToken.indexOf("&token="));
        QByteArray wrongToken = noToken + "&token=" + QByteArray(43, 'A');
        QByteArray noHostKey = good;
        noHostKey.replace("host=127.0.0.1&", "");
        QByteArray stranger = good;
        stranger.replace("user=velmo", "user=stranger");
        QByteArray otherPath = good;
        otherPath.replace("/stream?", "/files?");
        QTest::newRow("another path") << otherPath << ownHost << 404;
        QTest::newRow("no host key in the query") << noHostKey << ownHost << 400;
        QTest::newRow("no token") << noToken << ownHost << 403;
        QTest::newRow("a wrong token") << wrongToken << ownHost << 403;
        QTest::newRow("another Host header")
            << good << std::optional<QByteArray>("localhost:" + QByteArray::number(*m_proxy->port())) << 403;
        QTest::newRow("a rebinding Host header") << good << std::optional<QByteArray>("evil.example:80") << 403;
        QTest::newRow("no Host header") << good << std::optional<QByteArray>() << 403;
        QTest::newRow("an unregistered share") << stranger << ownHost << 403;
    }

    void refusesWhatItShouldNotServe()
    {
        QFETCH(QByteArray, target);
        QFETCH(std::optional<QByteArray>, host);
        QFETCH(int, status);
        CapturedLog log;
        const auto reply = fetch(*m_proxy->port(), target, {}, host);
        QCOMPARE(reply.status, status);
        QVERIFY(reply.body.isEmpty());
        if (status == 403) {
            QTRY_COMPARE(log.matching(QStringLiteral("[StreamProxy] Refused a request for /stream: ")).size(), 1);
            const QString line = log.matching(QStringLiteral("Refused")).first();
            QVERIFY2(!line.contains(QLatin1Char('?')) && !line.contains(m_proxy->token())
                         && !line.contains(QLatin1String("token=")),
                     qPrintable(line));
        }
    }

    // "port" absent: 22 for sftp, 21 for every other type, which is served over FTP.
    void defaultPortsAndTypes()
    {
        CapturedLog log;
        for (const auto &[type, scheme, port] : {std::tuple{QStringLiteral("sftp"), QStringLiteral("sftp"), 22},
                                                 std::tuple{QStringLiteral("webdav"), QStringLiteral("ftp"), 21}}) {
            awaitTask(m_proxy->registerCredentials(
                {scheme, QStringLiteral("127.0.0.1"), port, QStringLiteral("velmo"), QStringLiteral("pw")}));
            QByteArray request = "/stream?host=127.0.0.1&user=velmo&path=%2Fa.mkv&type=" + type.toUtf8()
                + "&token=" + m_proxy->token().toUtf8();
            QCOMPARE(fetch(*m_proxy->port(), request).status, 500);
            QTRY_VERIFY(!log.matching(QStringLiteral("Stream request received for ") + type
                                      + QStringLiteral("://127.0.0.1:") + QString::number(port)
                                      + QStringLiteral("/a.mkv"))
                             .isEmpty());
        }
        QTRY_COMPARE(log.matching(QStringLiteral("[StreamProxy] Error in SFTP stream: ")).size(), 1);
        QTRY_COMPARE(log.matching(QStringLiteral("[StreamProxy] Error in FTP stream: ")).size(), 1);
    }

    // A later "credentials" message replaces the earlier one for the same share.
    void credentialsAreReplaced()
    {
        for (const QString &type : {QStringLiteral("sftp"), QStringLiteral("ftp")}) {
            CapturedLog log;
            awaitTask(
                m_proxy->registerCredentials({type, QStringLiteral("127.0.0.1"), port(type), QStringLiteral("velmo"),
                                              QStringLiteral("not-the-Pa55word"), hostKeyFor(type)}));
            QCOMPARE(fetch(*m_proxy->port(), target(type, QStringLiteral("/Movies/clip one.mkv"))).status, 500);
            QTRY_COMPARE(log.matching(QStringLiteral("refused the user name or password")).size(), 1);
            registerShares();
            QCOMPARE(fetch(*m_proxy->port(), target(type, QStringLiteral("/Movies/clip one.mkv"))).status, 200);
            for (const QString &line : log.lines())
                QVERIFY(!line.contains(QLatin1String("not-the-Pa55word")) && !line.contains(m_sftp.password())
                        && !line.contains(m_ftp.password()));
        }
    }

    // A player asks for several ranges of a file in a row: one sign-in serves them, also after a
    // request it gave up half-way.
    void sftpRequestsShareTheirSignIn()
    {
        const auto signIns = [this] { return int(m_sftp.log().count(QStringLiteral("Accepted password"))); };
        const int before = signIns();
        const QByteArray file = target(QStringLiteral("sftp"), QStringLiteral("/Movies/big.mkv"));
        for (int i = 0; i < 3; ++i) {
            const auto reply = fetch(*m_proxy->port(), file, {{"Range", "bytes=1000-1999"}});
            QCOMPARE(reply.status, 206);
            QVERIFY(reply.body == m_big.mid(1000, 1000));
        }
        QVERIFY2(signIns() - before <= 1, qPrintable(m_sftp.log()));

        // Read a little of the whole file and hang up, as a player does before it seeks.
        for (int i = 0; i < 3; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(*m_proxy->port()));
            QVERIFY(socket.waitForConnected(5000));
            socket.write("GET " + file + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(*m_proxy->port())
                         + "\r\n\r\n");
            QByteArray got;
            while (got.size() < 100'000 && socket.waitForReadyRead(5000))
                got += socket.readAll();
            QVERIFY(got.startsWith("HTTP/1.1 200"));
            socket.abort();
        }
        // What the connections serve next is what was asked, whichever of them serves it.
        for (qint64 offset : {qint64(5'000'000), qint64(10), qint64(8'388'000)}) {
            const auto reply =
                fetch(*m_proxy->port(), file,
                      {{"Range", "bytes=" + QByteArray::number(offset) + "-" + QByteArray::number(offset + 99)}});
            QCOMPARE(reply.status, 206);
            QVERIFY(reply.body == m_big.mid(offset, 100));
        }
        QVERIFY2(signIns() - before <= 4, qPrintable(m_sftp.log()));
    }

    void sftpHostKeys()
    {
        CapturedLog log;
        // No key kept: the first one met is reported and expected from then on.
        QStringList reported;
        awaitTask(m_proxy->registerCredentials(
            {QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(), m_sftp.user(), m_sftp.password()},
            [&reported](const QString &key) { reported.append(key); }));
        QCOMPARE(fetch(*m_proxy->port(), target(QStringLiteral("sftp"), QStringLiteral("/Movies/clip one.mkv"))).status,
                 200);
        QTRY_COMPARE(reported, QStringList{m_sftp.hostKeyText()});
        QCOMPARE(fetch(*m_proxy->port(), target(QStringLiteral("sftp"), QStringLiteral("/Movies/film.MP4"))).status,
                 200);
        QTest::qWait(50);
        QCOMPARE(reported.size(), 1);

        // Another key kept: the server is refused.
        awaitTask(m_proxy->registerCredentials(
            {QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(), m_sftp.user(), m_sftp.password(),
             QStringLiteral("ssh-ed25519 SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")}));
        QCOMPARE(fetch(*m_proxy->port(), target(QStringLiteral("sftp"), QStringLiteral("/Movies/clip one.mkv"))).status,
                 500);
        QTRY_COMPARE(
            log.matching(QStringLiteral("[StreamProxy] Error in SFTP stream: Changed host key: 127.0.0.1:")).size(), 1);
        registerShares();
    }

    // ---- reading ahead

    // Read ahead, a file's bytes are its own whatever the range, for the request that takes the
    // open file and for the next one, which has only what was learnt of it.
    void readAheadAnswersTheFilesBytes_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("fromWhatWasRead"); // begins with bytes read ahead
        const qint64 size = kAheadSize;
        QTest::newRow("whole file") << QByteArray() << 200 << qint64(0) << size << true;
        QTest::newRow("start") << QByteArray("bytes=0-99") << 206 << qint64(0) << qint64(100) << true;
        QTest::newRow("across the first bytes read")
            << QByteArray("bytes=100-400000") << 206 << qint64(100) << qint64(399'901) << true;
        QTest::newRow("middle") << QByteArray("bytes=500000-500999") << 206 << qint64(500'000) << qint64(1000) << false;
        QTest::newRow("into the last bytes read")
            << QByteArray("bytes=700000-") << 206 << qint64(700'000) << size - 700'000 << false;
        QTest::newRow("end") << QByteArray("bytes=999000-") << 206 << qint64(999'000) << size - 999'000 << true;
        QTest::newRow("suffix") << QByteArray("bytes=-1000") << 206 << size - 1000 << qint64(1000) << true;
        QTest::newRow("last byte") << QByteArray("bytes=1000006-") << 206 << size - 1 << qint64(1) << true;
        QTest::newRow("past the end") << QByteArray("bytes=1000007-") << 416 << qint64(0) << qint64(0) << false;
    }

    void readAheadAnswersTheFilesBytes()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, start);
        QFETCH(qint64, length);
        QFETCH(bool, fromWhatWasRead);
        // A file of its own: nothing read for another row is kept for it.
        const QString name =
            QStringLiteral("Movies/ahead ") + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".mkv");
        QVERIFY(m_sftp.writeFile(name, m_ahead));
        CapturedLog log;
        const StreamTarget file = sftpFile(QLatin1Char('/') + name);
        QVERIFY(readAheadOf(*m_proxy, file, log));
        const Headers headers = range.isEmpty() ? Headers{} : Headers{{"Range", range}};
        for (int request = 1; request <= 2; ++request) {
            const auto reply = fetch(*m_proxy->port(), targetOf(*m_proxy, file), headers);
            QCOMPARE(reply.status, status);
            if (status == 416) {
                QCOMPARE(reply.headers.value("content-range"), QByteArray("bytes */1000007"));
                continue;
            }
            QCOMPARE(reply.headers.value("content-length"), QByteArray::number(length));
            QVERIFY(reply.body == m_ahead.mid(start, length));
        }
        // The next may find what the first read from the server for it, kept for the file.
        QTRY_COMPARE(answersFor(log, file).size(), 2);
        QCOMPARE(answersFor(log, file).first().endsWith(QStringLiteral(" from what was read ahead")), fromWhatWasRead);
    }

    // A file that changed after it was read ahead, before the player's first request or while it
    // plays: an answer begun from the bytes read ahead stops where the server's would begin (they
    // would be another version's), and every answer after it is of the new version.
    void readAheadNeverMixesVersions_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("whilePlaying");
        for (const bool playing : {false, true}) {
            for (const char *change : {"grows", "shrinks", "same size"}) {
                QTest::newRow(qPrintable(QString::fromLatin1(change)
                                         + (playing ? QStringLiteral(", while it plays") : QStringLiteral(", before"))))
                    << QString::fromLatin1(change) << playing;
            }
        }
    }

    void readAheadNeverMixesVersions()
    {
        QFETCH(QString, change);
        QFETCH(bool, whilePlaying);
        const auto row = quint32(qHash(QByteArray(QTest::currentDataTag())));
        const QString name = QStringLiteral("Movies/changing ") + QString::number(row) + QStringLiteral(".mkv");
        const QByteArray first = randomBytes(kAheadSize, row);
        QByteArray second = change == QLatin1String("grows") ? first + randomBytes(5000, 1)
            : change == QLatin1String("shrinks")             ? first.left(600'000)
                                                             : randomBytes(kAheadSize, 2);
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QVERIFY(rewrite(name, first, before));
        CapturedLog log;
        const StreamTarget file = sftpFile(QLatin1Char('/') + name);
        const QByteArray address = targetOf(*m_proxy, file);
        QVERIFY(readAheadOf(*m_proxy, file, log));
        // Playing, the first request takes the open file and reads past the bytes read ahead: they
        // are kept for the file too.
        const qint64 kept = whilePlaying ? 400'000 : kReadAhead;
        if (whilePlaying) {
            const auto played = fetch(*m_proxy->port(), address, {{"Range", "bytes=0-399999"}});
            QCOMPARE(played.status, 206);
            QVERIFY(played.body == first.left(kept));
        }
        // The same size is told apart by its modification time alone.
        QVERIFY(rewrite(name, second, before.addSecs(60)));

        // Nothing of the server's has been read for this one yet: what is kept goes first, and
        // the answer ends where the server's bytes would begin.
        const auto cut = fetch(*m_proxy->port(), address, {{"Range", "bytes=100-"}});
        QCOMPARE(cut.status, 206);
        QCOMPARE(cut.headers.value("content-length"), QByteArray::number(first.size() - 100));
        QCOMPARE(cut.body.size(), kept - 100);
        QVERIFY(cut.body == first.mid(100, cut.body.size()));
        QTRY_COMPARE(log.matching(whereOf(file) + QStringLiteral(" has changed since it was read ahead")).size(), 1);
        for (const QByteArray &range : {QByteArray("bytes=-1000"), QByteArray("bytes=100-"), QByteArray("bytes=0-")}) {
            const auto reply = fetch(*m_proxy->port(), address, {{"Range", range}});
            QCOMPARE(reply.status, 206);
            const qint64 from = range == "bytes=-1000" ? second.size() - 1000 : range == "bytes=100-" ? 100 : 0;
            QVERIFY2(reply.body == second.mid(from), range.constData());
        }
        QTRY_COMPARE(answersFor(log, file).size(), whilePlaying ? 5 : 4);
        QCOMPARE(log.matching(QStringLiteral("from what was read ahead")).size(), whilePlaying ? 2 : 1);
    }

    // A file still being written plays on: a range past the end known ahead is asked of the file
    // itself, and what it has grown by is served.
    void readAheadPastTheKnownEndAsksTheFile()
    {
        const QByteArray first = randomBytes(kAheadSize, 31);
        const QByteArray grown = first + randomBytes(3000, 32);
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
        QVERIFY(rewrite(QStringLiteral("Movies/growing.mkv"), first, before));
        CapturedLog log;
        const StreamTarget file = sftpFile(QStringLiteral("/Movies/growing.mkv"));
        QVERIFY(readAheadOf(*m_proxy, file, log));
        QVERIFY(rewrite(QStringLiteral("Movies/growing.mkv"), grown, before.addSecs(1)));
        const auto reply = fetch(*m_proxy->port(), targetOf(*m_proxy, file),
                                 {{"Range", "bytes=" + QByteArray::number(kAheadSize) + "-"}});
        QCOMPARE(reply.status, 206);
        QCOMPARE(reply.headers.value("content-range"), QByteArray("bytes 1000007-1003006/1003007"));
        QVERIFY(reply.body == grown.mid(kAheadSize));
    }

    // Past its lifetime, what was read ahead is not trusted: a file that changed since is served
    // as it is now, in full.
    void readAheadIsTrustedBriefly()
    {
        StreamProxyOptions options;
        options.worker.connectTimeout = 5s;
        options.worker.readAheadLifetime = 0ms;
        auto proxy = std::make_shared<FtpSftpStreamProxy>(options);
        awaitTask(proxy->start());
        registerSftp(*proxy);
        const QByteArray first = randomBytes(kAheadSize, 21);
        const QByteArray second = first + randomBytes(1000, 22);
        QVERIFY(rewrite(QStringLiteral("Movies/brief.mkv"), first, QDateTime::currentDateTimeUtc().addSecs(-60)));
        CapturedLog log;
        const StreamTarget file = sftpFile(QStringLiteral("/Movies/brief.mkv"));
        QVERIFY(readAheadOf(*proxy, file, log));
        QVERIFY(rewrite(QStringLiteral("Movies/brief.mkv"), second, QDateTime::currentDateTimeUtc()));
        const auto reply = fetch(*proxy->port(), targetOf(*proxy, file), {{"Range", "bytes=100-"}});
        QCOMPARE(reply.status, 206);
        QVERIFY(reply.body == second.mid(100));
        QTRY_COMPARE(log.matching(QStringLiteral("Answering 206 with bytes 100-")).size(), 1);
        QVERIFY(log.matching(QStringLiteral("from what was read ahead")).isEmpty());
    }

    // New credentials for the share while a read-ahead is on its way, or after it ended: what
    // was read under the old ones serves nothing (here the new password is wrong, so a request
    // that signs in as it must fails).
    void readAheadUnderOldCredentialsIsForgotten()
    {
        for (const bool onItsWay : {true, false}) {
            auto proxy = std::make_shared<FtpSftpStreamProxy>(); // no connection kept: signing in takes a while
            awaitTask(proxy->start());
            registerSftp(*proxy);
            CapturedLog log;
            const StreamTarget file = sftpFile(QStringLiteral("/Movies/big.mkv"));
            if (onItsWay)
                proxy->readAhead(file);
            else
                QVERIFY(readAheadOf(*proxy, file, log));
            awaitTask(
                proxy->registerCredentials({QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(),
                                            m_sftp.user(), QStringLiteral("not-the-Pa55word"), m_sftp.hostKeyText()}));
            QTRY_VERIFY(!log.matching(QStringLiteral(" bytes of ") + whereOf(file)).isEmpty()
                        || !log.matching(QStringLiteral("Dropped the read-ahead of ") + whereOf(file)).isEmpty());
            const auto reply = fetch(*proxy->port(), targetOf(*proxy, file), {{"Range", "bytes=0-99"}});
            QCOMPARE(reply.status, 500);
            QTRY_COMPARE(log.matching(QStringLiteral("refused the user name or password")).size(), 1);
            QVERIFY(log.matching(QStringLiteral("from what was read ahead")).isEmpty());
            for (const QString &line : log.lines())
                QVERIFY(!line.contains(QLatin1String("not-the-Pa55word")) && !line.contains(m_sftp.password()));
        }
    }

    // Nothing is read ahead for a share that was not registered, nor over FTP (its transfers
    // start at once): no connection goes out for them. A registered one is connected to.
    void readAheadOnlyForRegisteredSftpShares()
    {
        QTcpServer share;
        QVERIFY(share.listen(QHostAddress::LocalHost, 0));
        const int port = share.serverPort();
        CapturedLog log;
        m_proxy->readAhead({QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), port, QStringLiteral("nobody"),
                            QStringLiteral("/a.mkv")});
        awaitTask(m_proxy->registerCredentials(
            {QStringLiteral("ftp"), QStringLiteral("127.0.0.1"), port, QStringLiteral("velmo"), QStringLiteral("pw")}));
        m_proxy->readAhead({QStringLiteral("ftp"), QStringLiteral("127.0.0.1"), port, QStringLiteral("velmo"),
                            QStringLiteral("/a.mkv")});
        // Read ahead behind them: by its end, a connection of theirs would have come.
        QVERIFY(readAheadOf(*m_proxy, sftpFile(QStringLiteral("/Movies/film.MP4")), log));
        QTRY_COMPARE(log.matching(QStringLiteral("[StreamProxy] Not reading ahead sftp://127.0.0.1:")
                                  + QString::number(port) + QStringLiteral("/a.mkv: no share registered for it"))
                         .size(),
                     1);
        bool timedOut = false;
        QVERIFY(!share.waitForNewConnection(0, &timedOut));

        awaitTask(m_proxy->registerCredentials({QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), port,
                                                QStringLiteral("velmo"), QStringLiteral("pw")}));
        m_proxy->readAhead({QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), port, QStringLiteral("velmo"),
                            QStringLiteral("/a.mkv")});
        QVERIFY(share.waitForNewConnection(10'000));
        delete share.nextPendingConnection(); // no server there: the read-ahead fails
        QTRY_VERIFY(!log.matching(QStringLiteral("[StreamProxy] Error in SFTP read-ahead of sftp://127.0.0.1:")
                                  + QString::number(port) + QStringLiteral("/a.mkv: "))
                         .isEmpty());
    }

    // A read-ahead checks the server's key as a request does: with none kept, the first key met
    // is taken and reported; another key than the one kept is refused before the password is
    // sent, whether the server's key changed or another was kept from the start.
    void readAheadChecksHostKeys()
    {
        const auto signIns = [](SftpTestServer &server) {
            return int(server.log().count(QStringLiteral("Accepted password")));
        };
        SftpTestServer server;
        QVERIFY(server.writeFile(QStringLiteral("clip.mkv"), m_content));
        QVERIFY(server.writeFile(QStringLiteral("other.mkv"), m_content));
        QVERIFY2(server.start(), qPrintable(server.error()));
        // Every read-ahead signs in anew (a connection made before the server changed its key
        // goes on with the old one, which is no new key met).
        StreamProxyOptions options;
        options.worker.connectTimeout = 5s;
        options.worker.idleSftpConnections = 0;
        auto proxy = std::make_shared<FtpSftpStreamProxy>(options);
        awaitTask(proxy->start());
        const StreamTarget file{QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), server.port(), server.user(),
                                server.root() + QStringLiteral("/clip.mkv")};
        const QString refused =
            QStringLiteral("[StreamProxy] Error in SFTP read-ahead of %1: Changed host key: 127.0.0.1:");
        CapturedLog log;

        QStringList reported;
        awaitTask(proxy->registerCredentials(
            {QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), server.port(), server.user(), server.password()},
            [&reported](const QString &key) { reported.append(key); }));
        QVERIFY(readAheadOf(*proxy, file, log));
        QTRY_COMPARE(reported, QStringList{server.hostKeyText()});
        const auto first = fetch(*proxy->port(), targetOf(*proxy, file));
        QCOMPARE(first.status, 200);
        QVERIFY(first.body == m_content);
        QCOMPARE(reported.size(), 1);

        QVERIFY2(server.replaceHostKey(), qPrintable(server.error()));
        const int before = signIns(server); // of the restarted server
        StreamTarget other = file;
        other.path = server.root() + QStringLiteral("/other.mkv");
        proxy->readAhead(other);
        QTRY_COMPARE(log.matching(refused.arg(whereOf(other))).size(), 1);
        QCOMPARE(fetch(*proxy->port(), targetOf(*proxy, other)).status, 500);

        // A key kept that is not the server's, from the start.
        awaitTask(proxy->registerCredentials(
            {QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), server.port(), server.user(), server.password(),
             QStringLiteral("ssh-ed25519 SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")}));
        proxy->readAhead(file);
        QTRY_COMPARE(log.matching(refused.arg(whereOf(file))).size(), 1);
        QCOMPARE(signIns(server), before);
        QCOMPARE(reported.size(), 1);
    }

private:
    static constexpr qint64 kAheadSize = 1'000'007;
    static constexpr qint64 kReadAhead = 256 * 1024; // read ahead from each end by m_proxy

    StreamTarget sftpFile(const QString &path) const
    {
        return {QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(), m_sftp.user(),
                m_sftp.root() + path};
    }

    static QString whereOf(const StreamTarget &file)
    {
        return file.type + QStringLiteral("://") + file.host + QLatin1Char(':') + QString::number(file.port)
            + file.path;
    }

    static QByteArray targetOf(const FtpSftpStreamProxy &proxy, const StreamTarget &file)
    {
        const QString address = streamAddress(*proxy.port(), proxy.token(), file);
        return address.mid(address.indexOf(QStringLiteral("/stream"))).toUtf8();
    }

    // The "Answering …" lines for the file, in order.
    static QStringList answersFor(const CapturedLog &log, const StreamTarget &file)
    {
        QStringList lines;
        for (const QString &line : log.matching(QStringLiteral("[StreamProxy] Answering ")))
            if (line.contains(QStringLiteral(" for ") + whereOf(file)))
                lines.append(line);
        return lines;
    }

    // Reads the file ahead and waits until that has ended, kept or not.
    static bool readAheadOf(const FtpSftpStreamProxy &proxy, const StreamTarget &file, const CapturedLog &log)
    {
        const QString where = whereOf(file);
        const auto ended = [&] {
            qsizetype count = log.matching(QStringLiteral("Dropped the read-ahead of ") + where).size();
            for (const QString &line : log.matching(QStringLiteral("[StreamProxy] Read ahead ")))
                count += line.endsWith(QStringLiteral(" bytes of ") + where);
            return count;
        };
        const qsizetype before = ended();
        proxy.readAhead(file);
        return QTest::qWaitFor([&] { return ended() > before; }, 10'000);
    }

    // The file's bytes and modification time, written in place (as a file being rewritten is).
    bool rewrite(const QString &relativePath, const QByteArray &bytes, const QDateTime &modified) const
    {
        if (!m_sftp.writeFile(relativePath, bytes))
            return false;
        QFile file(m_sftp.root() + QLatin1Char('/') + relativePath);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
    }

    void registerSftp(FtpSftpStreamProxy &proxy) const
    {
        awaitTask(proxy.registerCredentials({QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(),
                                             m_sftp.user(), m_sftp.password(), m_sftp.hostKeyText()}));
    }

    int port(const QString &type) const { return type == QLatin1String("sftp") ? m_sftp.port() : m_ftp.port(); }
    QString root(const QString &type) const { return type == QLatin1String("sftp") ? m_sftp.root() : QString(); }
    std::optional<QString> hostKeyFor(const QString &type) const
    {
        return type == QLatin1String("sftp") ? std::optional<QString>(m_sftp.hostKeyText()) : std::nullopt;
    }

    // The request target of a file through the proxy (an SFTP path is absolute on the server).
    QByteArray target(const QString &type, const QString &path) const
    {
        const StreamTarget file{type, QStringLiteral("127.0.0.1"), port(type), QStringLiteral("velmo"),
                                root(type) + path};
        const QString address = streamAddress(*m_proxy->port(), m_proxy->token(), file);
        return address.mid(address.indexOf(QStringLiteral("/stream"))).toUtf8();
    }

    void registerShares()
    {
        awaitTask(m_proxy->registerCredentials({QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(),
                                                m_sftp.user(), m_sftp.password(), m_sftp.hostKeyText()}));
        awaitTask(m_proxy->registerCredentials(
            {QStringLiteral("ftp"), QStringLiteral("127.0.0.1"), m_ftp.port(), m_ftp.user(), m_ftp.password()}));
    }

    SftpTestServer m_sftp;
    FtpTestServer m_ftp;
    std::shared_ptr<FtpSftpStreamProxy> m_proxy;
    QByteArray m_content;
    QByteArray m_big;
    QByteArray m_ahead;
};

QTEST_GUILESS_MAIN(StreamProxyTest)
#include "test_stream_proxy.moc"
