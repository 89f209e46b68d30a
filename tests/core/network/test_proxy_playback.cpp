// libmpv plays FTP and SFTP files through the stream proxy and seeks in them by ranged requests.

#include "app/core/network/ftp_sftp_stream_proxy.h"
#include "app/features/player/data/engines/mpv_engine.h"
#include "proxy_test_support.h"
#include "support/await_task.h"
#include "support/ftp_test_server.h"
#include "support/sftp_test_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::network;
using namespace velmo::player;
using namespace velmo::test;

namespace {

// 40 s in MP4, whose index lets a seek go straight to the audio of its target (the engine plays
// no video without a surface).
QByteArray makeClip(QString *error)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"),
                  QStringLiteral("-loglevel"),
                  QStringLiteral("error"),
                  QStringLiteral("-y"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=320x240:rate=25:duration=40"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=40"),
                  QStringLiteral("-c:v"),
                  QStringLiteral("mpeg4"),
                  QStringLiteral("-b:v"),
                  QStringLiteral("2M"),
                  QStringLiteral("-c:a"),
                  QStringLiteral("aac"),
                  QStringLiteral("-b:a"),
                  QStringLiteral("32k"),
                  path});
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(ffmpeg.readAllStandardError());
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

MpvEngineOptions engineOptions()
{
    MpvEngineOptions options;
    options.enableHardwareAcceleration = false;
    // No audio device. Without a surface the engine plays no video and caches only the small
    // audio packets, so it would read the whole file ahead at loopback speed: a read-ahead of
    // 2 s keeps the end of the file unread. FFmpeg's HTTP reader skips forward rather than seek
    // within its TCP receive window, which the kernel grows to tens of megabytes on loopback: a
    // fixed threshold keeps the test independent of that.
    options.extraOptions = {{QStringLiteral("ao"), QStringLiteral("null")},
                            {QStringLiteral("cache-secs"), QStringLiteral("2")},
                            {QStringLiteral("demuxer-readahead-secs"), QStringLiteral("2")},
                            {QStringLiteral("stream-lavf-o"), QStringLiteral("short_seek_size=262144")}};
    return options;
}

// The first byte of each ranged answer the proxy logged ("Answering 206 with bytes N-…").
QList<qint64> rangeStarts(const QStringList &lines)
{
    static const QRegularExpression answer(QStringLiteral("Answering 206 with bytes (\\d+)-"));
    QList<qint64> starts;
    for (const QString &line : lines)
        if (const auto match = answer.match(line); match.hasMatch())
            starts.append(match.captured(1).toLongLong());
    return starts;
}

} // namespace

class ProxyPlaybackTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        m_clip = makeClip(&error);
        QVERIFY2(!m_clip.isEmpty(), qPrintable(error));
        QVERIFY(m_clip.size() > 1'000'000);
        QVERIFY(m_sftp.writeFile(QStringLiteral("Films/clip one.mp4"), m_clip));
        QVERIFY(m_ftp.writeFile(QStringLiteral("Films/clip one.mp4"), m_clip));
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.error()));
        QVERIFY2(m_ftp.start(), qPrintable(m_ftp.error()));
        m_proxy = std::make_shared<FtpSftpStreamProxy>();
        awaitTask(m_proxy->start());
        awaitTask(m_proxy->registerCredentials({QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_sftp.port(),
                                                m_sftp.user(), m_sftp.password(), m_sftp.hostKeyText()}));
        awaitTask(m_proxy->registerCredentials(
            {QStringLiteral("ftp"), QStringLiteral("127.0.0.1"), m_ftp.port(), m_ftp.user(), m_ftp.password()}));
    }

    // SFTP also read ahead, before the player asks and while it does: its first requests are
    // answered from what was read.
    void playsAndSeeksThroughTheProxy_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("readAhead"); // "", "before" or "meanwhile"
        QTest::newRow("sftp") << QStringLiteral("sftp") << QString();
        QTest::newRow("sftp read ahead") << QStringLiteral("sftp") << QStringLiteral("before");
        QTest::newRow("sftp read ahead meanwhile") << QStringLiteral("sftp") << QStringLiteral("meanwhile");
        QTest::newRow("ftp") << QStringLiteral("ftp") << QString();
    }

    void playsAndSeeksThroughTheProxy()
    {
        QFETCH(QString, type);
        QFETCH(QString, readAhead);
        const bool sftp = type == QLatin1String("sftp");
        // A file of its own for each read-ahead: nothing read for another row is kept for it.
        const QString name = readAhead.isEmpty() ? QStringLiteral("clip one") : readAhead;
        if (sftp)
            QVERIFY(m_sftp.writeFile(QStringLiteral("Films/") + name + QStringLiteral(".mp4"), m_clip));
        const StreamTarget file{
            type, QStringLiteral("127.0.0.1"), sftp ? m_sftp.port() : m_ftp.port(), QStringLiteral("velmo"),
            (sftp ? m_sftp.root() : QString()) + QStringLiteral("/Films/") + name + QStringLiteral(".mp4")};
        CapturedLog log;
        if (!readAhead.isEmpty()) {
            m_proxy->readAhead(file);
            if (readAhead == QLatin1String("before"))
                QTRY_VERIFY(!log.matching(QStringLiteral("[StreamProxy] Read ahead ")).isEmpty());
        }
        MpvEngine engine(engineOptions());
        const auto opened = QCoro::waitFor(engine.open(m_proxy->addressOf(file), 0us));
        QVERIFY2(opened, opened ? "" : qPrintable(opened.error().message()));
        QVERIFY(engine.duration() > 39s && engine.duration() < 41s);
        QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying() && engine.position() > 300ms, 15000);
        QTRY_VERIFY(!log.matching(QStringLiteral("[StreamProxy] Stream request received for ") + type).isEmpty());

        const qsizetype before = log.lines().size();
        QVERIFY(QCoro::waitFor(engine.seek(36s)));
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() >= 36s, 15000);
        QVERIFY(engine.position() < 39s);
        // The seek went out as a ranged request far into the file.
        QTRY_VERIFY_WITH_TIMEOUT(!rangeStarts(log.lines().mid(before)).isEmpty(), 10000);
        const auto starts = rangeStarts(log.lines().mid(before));
        QVERIFY2(std::any_of(starts.begin(), starts.end(), [&](qint64 start) { return start > m_clip.size() / 2; }),
                 qPrintable(log.lines().mid(before).join(QLatin1Char('\n'))));
        QCoro::waitFor(engine.dispose());
        if (!readAhead.isEmpty())
            QVERIFY2(!log.matching(QStringLiteral(" from what was read ahead")).isEmpty(),
                     qPrintable(log.lines().join(QLatin1Char('\n'))));
        for (const QString &line : log.lines())
            QVERIFY(!line.contains(m_sftp.password()) && !line.contains(m_ftp.password())
                    && !line.contains(m_proxy->token()));
    }

private:
    SftpTestServer m_sftp;
    FtpTestServer m_ftp;
    std::shared_ptr<FtpSftpStreamProxy> m_proxy;
    QByteArray m_clip;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // libmpv starts only with the C numeric locale
    ProxyPlaybackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_proxy_playback.moc"
