/*
 * Runs video downloads through the repository against a scripted local server and compares the
 * returned record, the stored record, the requests and the files on disk. The partial file links
 * most of the tests: its size becomes the offset in the next request's Range header, failures and
 * stops leave it in place, and success moves it to its final name. To look inside a running
 * transfer, a test lets the server pause after a number of bytes, waits for that size on disk,
 * moves the fixture's clock and then resumes the server. Serving the same path again replaces the
 * answer for the retry.
 */
#include "transfer_fixture.h"

#include "app/features/downloads/data/repositories/video_transfer.h"
#include "platform/storage/sqlite_preference_store.h"
#include "support/await_task.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

#include <unistd.h>

using namespace velmo;
using namespace velmo::downloads;
using media::DownloadActivity;
using media::DownloadItem;
using media::DownloadStatus;
using settings::QualityProfile;
using test::awaitTask;
using test::DownloadServing;
using test::fillUp;
using test::SmallFileSystem;
using test::TransferFixture;

namespace {

// Reduces the recorded updates to their activities, so that a test can look at the phases without
// the byte counts.
QList<std::optional<DownloadActivity>> activitiesOf(const QList<DownloadItem> &records)
{
    QList<std::optional<DownloadActivity>> out;
    for (const auto &record : records)
        out.append(record.activity);
    return out;
}

// Once the filler is gone, the next start continues the partial file of `kept` bytes and ends
// with the whole of `content`; the finished record in `done`.
void resumesOnceThereIsRoom(TransferFixture &f, const media::MediaItem &item, const QString &filler,
                            const QByteArray &content, qint64 kept, DownloadItem &done)
{
    // The filler has to go before the retry, or the first write would meet the full disk again.
    QVERIFY(QFile::remove(filler));
    f.server.serveDownload(f.videoPath(item), content);
    done = awaitTask(f.repository->startDownload(f.request(item)));
    QCOMPARE(done.status, DownloadStatus::completed);
    // The server still remembers the request that failed, so the last one is looked at. For kept =
    // 4096 it must ask for "bytes=4096-".
    QCOMPARE(f.server.requests("GET", f.videoPath(item)).constLast().header("Range"),
             std::optional<QByteArray>("bytes=" + QByteArray::number(kept) + '-'));
    QVERIFY(test::fileBytes(*done.localFilePath) == content);
}

} // namespace

Q_DECLARE_METATYPE(velmo::test::DownloadServing)
Q_DECLARE_METATYPE(velmo::media::DownloadStatus)

class TestDownloadTransfer : public QObject {
    Q_OBJECT

private slots:
    void aPartialFileIsResumedWithARangeAndMovedToItsName()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(10'000);
        // A true prefix of the content, as an earlier interrupted run would have left it.
        test::writeBytes(f.partialPath(item), content.left(1000));
        DownloadServing serving;
        // The pause counts the bytes of this answer, not of the file: 1000 on disk and 4000
        // received make the 5000 waited for below.
        serving.pauseAfter = 4000;
        f.server.serveDownload(f.videoPath(item), content, serving);

        auto running = f.start(item);
        QTRY_COMPARE(QFileInfo(f.partialPath(item)).size(), qint64(5000));
        // Writing to the file doesn't depend on the clock, but the progress update does. The size
        // is therefore awaited first, then the time is moved on, then the update is awaited.
        f.advanceSeconds(1);
        QTRY_VERIFY(!f.updates.isEmpty() && f.updates.last().downloadedBytes == 5000);
        const DownloadItem midway = f.updates.last();
        // The answer to the range carries 9000 bytes, yet the total is that of the whole file.
        // Progress is therefore 5000 / 10000 and not 4000 / 9000.
        QCOMPARE(midway.totalBytes, qint64(10'000));
        QCOMPARE(midway.progress, 0.5);
        QCOMPARE(midway.status, DownloadStatus::downloading);
        QCOMPARE(midway.activity, DownloadActivity::transferring);

        f.server.resumePaused();
        QTRY_VERIFY(running->done);
        QVERIFY(!running->error);
        const DownloadItem done = *running->value;
        const auto request = f.server.requests("GET", f.videoPath(item)).constFirst();
        // The offset is the size of the partial file, as positions in a range count from 0: bytes
        // 0 to 999 are there and byte 1000 is the next.
        QCOMPARE(request.header("Range"), std::optional<QByteArray>("bytes=1000-"));
        QCOMPARE(done.status, DownloadStatus::completed);
        QCOMPARE(done.progress, 1.0);
        QCOMPARE(done.downloadedBytes, qint64(10'000));
        QCOMPARE(done.totalBytes, qint64(10'000));
        // The final name is the download's id plus an extension, in the same folder as the partial
        // file.
        QCOMPARE(done.localFilePath, f.downloadsFolder() + u'/' + f.id(item) + QStringLiteral(".mp4"));
        QCOMPARE(test::fileBytes(*done.localFilePath), content);
        QVERIFY(!QFileInfo::exists(f.partialPath(item)));
        QCOMPARE(done.subtitle, QStringLiteral("S1:E2 Pilot"));
        // Stored as the transfer ended; its states in order, the first after the start with no
        // bytes known yet.
        QCOMPARE(*awaitTask(f.records->getDownload(f.id(item))), done);
        const auto phases = activitiesOf(f.updates);
        QCOMPARE(phases.first(), DownloadActivity::preparing);
        QCOMPARE(f.updates[1].activity, DownloadActivity::waitingForServer);
        // The total stays 0 until the server has answered, although 1000 bytes are already on
        // disk.
        QCOMPARE(f.updates[1].totalBytes, qint64(0));
        QCOMPARE(f.updates[1].progress, 0.0);
        QVERIFY(phases.contains(DownloadActivity::finalizing));
        // The last update belongs to the ended download, and an ended download has no activity.
        QCOMPARE(phases.last(), std::nullopt);
    }

    void answersThatCannotContinueThePartialFileStartItAgain_data()
    {
        QTest::addColumn<DownloadServing>("serving");
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<int>("requests");
        DownloadServing noRanges;
        // This server ignores the Range header and answers 200 with the whole file.
        noRanges.honourRange = false;
        // The whole file to a range: written again from its first byte.
        QTest::newRow("200 to a range") << noRanges << QByteArray(1000, 'x') << 1;
        // A longer partial file than the server's: 416 with another size, then a plain request.
        QTest::newRow("416 of another size") << DownloadServing() << QByteArray(12'000, 'x') << 2;
    }
    void answersThatCannotContinueThePartialFileStartItAgain()
    {
        QFETCH(DownloadServing, serving);
        QFETCH(QByteArray, onDisk);
        QFETCH(int, requests);
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(10'000);
        test::writeBytes(f.partialPath(item), onDisk);
        f.server.serveDownload(f.videoPath(item), content, serving);

        const DownloadItem done = test::awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(done.status, DownloadStatus::completed);
        QCOMPARE(test::fileBytes(*done.localFilePath), content);
        QCOMPARE(done.totalBytes, qint64(10'000));
        // Appending the whole file to the 1000 old bytes would end at 11000. The exact count and
        // the equal content show that the old bytes were dropped.
        QCOMPARE(done.downloadedBytes, qint64(10'000));
        const auto sent = f.server.requests("GET", f.videoPath(item));
        // A 200 already brings everything, so one request is enough. After the 416 of another size
        // a second one is needed, and it must come without a Range or it would be refused again.
        QCOMPARE(sent.size(), requests);
        QVERIFY(sent.first().header("Range"));
        if (requests > 1)
            QVERIFY(!sent.last().header("Range"));
    }

    void aRangeAnswerThatStartsElsewhereIsNotAppended()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(10'000);
        test::writeBytes(f.partialPath(item), content.left(1000));
        f.server.route("GET", f.videoPath(item), [content](const test::RecordedRequest &request) {
            if (request.header("Range")) {
                // A valid 206, but from byte 500 instead of the 1000 asked for. Appended, it would
                // repeat 500 bytes and make a file of 1000 + 9500 = 10500.
                test::FakeResponse wrong = test::FakeResponse::text(content.mid(500), "video/mp4", 206);
                return wrong.withHeader("Content-Range", "bytes 500-9999/10000");
            }
            return test::FakeResponse::text(content, "video/mp4");
        });
        const DownloadItem done = test::awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(done.status, DownloadStatus::completed);
        QCOMPARE(test::fileBytes(*done.localFilePath), content);
        // The first answer is given up because of its Content-Range, and the second request, sent
        // without a range, fetches the whole file.
        QCOMPARE(f.server.requests("GET", f.videoPath(item)).size(), 2);
    }

    void aCompletePartialFileAnsweredWith416IsFinishedWithoutABody()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(4000);
        test::writeBytes(f.partialPath(item), content);
        // All 4000 bytes are on disk, so the resume asks for "bytes=4000-", one past the end, and
        // the server can only answer 416. Its size equals that of the partial file, which marks
        // the download as complete.
        f.server.serveDownload(f.videoPath(item), content);
        const DownloadItem done = test::awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(done.status, DownloadStatus::completed);
        QCOMPARE(done.totalBytes, qint64(4000));
        QCOMPARE(test::fileBytes(*done.localFilePath), content);
        QCOMPARE(f.server.requests("GET", f.videoPath(item)).constFirst().header("Range"),
                 std::optional<QByteArray>("bytes=4000-"));
    }

    // Stopped between its last byte and its rename, a download that the resume's 416 finds
    // complete is finished as a completed transfer is: through the finalizing step, under the
    // name that the answer which started it gave.
    void aCompleteFileAnsweredWith416KeepsTheNameOfItsFirstAnswer()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(4000);
        DownloadServing serving;
        serving.contentType = "video/x-matroska";
        f.server.serveDownload(f.videoPath(item), content, serving);
        auto first = f.request(item);
        // The finalizing update comes after the last byte and before the move, so cancelling from
        // inside the callback stops the download in exactly that gap.
        first.onUpdate = [&f, id = f.id(item)](const DownloadItem &record) {
            if (record.activity == DownloadActivity::finalizing)
                f.repository->cancelTransfer(id);
        };
        const DownloadItem stopped = test::awaitTask(f.repository->startDownload(std::move(first)));
        QCOMPARE(stopped.status, DownloadStatus::paused);
        // The stop leaves all 4000 bytes under the partial name, which is the state the second
        // start has to recognise.
        QCOMPARE(test::fileBytes(f.partialPath(item)), content);

        DownloadServing complete; // a server's 416 names no type of file
        complete.status = 416;
        f.server.serveDownload(f.videoPath(item), content, complete);
        const DownloadItem done = test::awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(f.server.requests("GET", f.videoPath(item)).constLast().header("Range"),
                 std::optional<QByteArray>("bytes=4000-"));
        QCOMPARE(done.status, DownloadStatus::completed);
        // The 416 says nothing about the type, so ".mkv" can only come from the first answer's
        // video/x-matroska, remembered across the stop. Without it the name would fall back to the
        // preset's ".mp4".
        QCOMPARE(done.localFilePath, f.downloadsFolder() + u'/' + f.id(item) + QStringLiteral(".mkv"));
        QCOMPARE(test::fileBytes(*done.localFilePath), content);
        QVERIFY(!QFileInfo::exists(f.partialPath(item)));
        const auto finalizing = std::find_if(f.updates.cbegin(), f.updates.cend(), [](const DownloadItem &record) {
            return record.activity == DownloadActivity::finalizing;
        });
        QVERIFY(finalizing != f.updates.cend());
        // Both counts are those of the whole file, although this answer brought no byte of it.
        QCOMPARE(finalizing->downloadedBytes, qint64(4000));
        QCOMPARE(finalizing->totalBytes, qint64(4000));
        QCOMPARE(f.updates.constLast(), done);
    }

    void aRefusedDownloadFailsWithTheStatusAndNoToken_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << 404 << QStringLiteral("The server answered 404 Not Found");
        // With no partial file there is nothing a 416 could confirm or start over, so it is a
        // refusal like the other two.
        QTest::newRow("416 without a partial file")
            << 416 << QStringLiteral("The server answered 416 Range Not Satisfiable");
        QTest::newRow("500") << 500 << QStringLiteral("The server answered 500 Internal Server Error");
    }
    void aRefusedDownloadFailsWithTheStatusAndNoToken()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        TransferFixture f;
        const auto item = TransferFixture::episode();
        DownloadServing serving;
        serving.status = status;
        f.server.serveDownload(f.videoPath(item), QByteArray(100, 'v'), serving);
        const DownloadItem failed = test::awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(failed.status, DownloadStatus::failed);
        QCOMPARE(failed.errorMessage, message);
        QCOMPARE(failed.activity, std::nullopt);
        QCOMPARE(*awaitTask(f.records->getDownload(f.id(item))), failed);
        // Searches the raw preference string and not the parsed records, so a token in any field
        // would be found.
        QVERIFY(!f.prefs->getString(keys::downloadsDatabase)->contains(TransferFixture::kToken));
        // A failed download must leave the set of running ones, or the next start would be refused
        // as already running.
        QVERIFY(!f.repository->isTransferring(f.id(item)));
    }

    void aDroppedConnectionFailsAndTheNextStartResumes()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(20'000);
        DownloadServing serving;
        // The connection breaks after 6000 of 20000 bytes. What arrived is kept and counted, so
        // the next request starts at 6000.
        serving.dropAfter = 6000;
        f.server.serveDownload(f.videoPath(item), content, serving);
        const DownloadItem failed = test::awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(failed.status, DownloadStatus::failed);
        QVERIFY(failed.errorMessage && !failed.errorMessage->isEmpty());
        QVERIFY(!failed.errorMessage->contains(TransferFixture::kToken));
        QCOMPARE(QFileInfo(f.partialPath(item)).size(), qint64(6000));

        f.server.serveDownload(f.videoPath(item), content);
        const DownloadItem done = test::awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(done.status, DownloadStatus::completed);
        QCOMPARE(f.server.requests("GET", f.videoPath(item)).last().header("Range"),
                 std::optional<QByteArray>("bytes=6000-"));
        QCOMPARE(test::fileBytes(*done.localFilePath), content);
        // The successful retry also clears the message of the earlier failure.
        QCOMPARE(done.errorMessage, std::nullopt);
    }

    void dataThatStopsForThreeSecondsShowsWaitingForDataUntilItFlowsAgain()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(8000);
        DownloadServing serving;
        serving.pauseAfter = 3000;
        f.server.serveDownload(f.videoPath(item), content, serving);
        auto running = f.start(item);
        QTRY_COMPARE(QFileInfo(f.partialPath(item)).size(), qint64(3000));
        f.advanceSeconds(1);
        QTRY_VERIFY(f.updates.last().downloadedBytes == 3000);
        QCOMPARE(f.updates.last().activity, DownloadActivity::transferring);
        // One second of silence was still shown as transferring. With these two it makes three,
        // the point at which the activity changes.
        f.advanceSeconds(2);
        QTRY_COMPARE(f.updates.last().activity, DownloadActivity::waitingForData);
        // The speed drops to zero with the change, so the last measured value isn't shown for a
        // transfer that stands still.
        QCOMPARE(f.updates.last().bytesPerSecond, 0.0);
        // 3.5 s of silence: still waiting.
        f.clock->advance(std::chrono::milliseconds(500));
        QCOMPARE(f.updates.last().activity, DownloadActivity::waitingForData);

        f.server.resumePaused();
        QTRY_VERIFY(running->done);
        QCOMPARE(running->value->status, DownloadStatus::completed);
    }

    void aBodyWithoutLengthKeepsTheTotalUnknownUntilItEnds()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(6000);
        DownloadServing serving;
        // Without an announced length the end of the body is the first moment at which the size
        // can be known.
        serving.announceLength = false;
        serving.pauseAfter = 2000;
        f.server.serveDownload(f.videoPath(item), content, serving);
        auto running = f.start(item);
        QTRY_COMPARE(QFileInfo(f.partialPath(item)).size(), qint64(2000));
        f.advanceSeconds(1);
        QTRY_COMPARE(f.updates.last().downloadedBytes, qint64(2000));
        QCOMPARE(f.updates.last().totalBytes, qint64(0));
        // There is no total to divide by, so progress stays at 0 instead of being estimated.
        QCOMPARE(f.updates.last().progress, 0.0);
        f.server.resumePaused();
        QTRY_VERIFY(running->done);
        // Once the body has ended, the bytes received are the size of the file, and the total is
        // filled in from them.
        QCOMPARE(running->value->totalBytes, qint64(6000));
        QCOMPARE(running->value->downloadedBytes, qint64(6000));
    }

    void theExtensionComesFromTheFileNameThenTheTypeThenThePreset_data()
    {
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("defaultExtension");
        QTest::addColumn<QString>("extension");
        // The file name wins over the Content-Type, which says mp4 here, and its extension is
        // turned into lower case.
        QTest::newRow("file name") << QByteArray("attachment; filename=\"movie.MKV\"") << QByteArray("video/mp4")
                                   << QStringLiteral("mp4") << QStringLiteral("mkv");
        // The extended form puts a character set and two quotes before the name, and another
        // parameter follows it. Neither may end up in the extension.
        QTest::newRow("unquoted, star form") << QByteArray("attachment; filename*=UTF-8''clip.webm; size=3")
                                             << QByteArray() << QStringLiteral("mp4") << QStringLiteral("webm");
        // Nothing follows the dot, so the name gives no extension and the type decides:
        // video/quicktime becomes "mov".
        QTest::newRow("name ending in a dot")
            << QByteArray("attachment; filename=\"movie.\"") << QByteArray("video/quicktime") << QStringLiteral("mp4")
            << QStringLiteral("mov");
        // The extension becomes part of a path, so one with a character such as "-" is rejected as
        // a whole and the type is used instead.
        QTest::newRow("odd character after the dot")
            << QByteArray("attachment; filename=\"a.m-v\"") << QByteArray("video/x-msvideo") << QStringLiteral("mp4")
            << QStringLiteral("avi");
        QTest::newRow("name without a dot") << QByteArray("inline; filename=movie") << QByteArray("video/x-matroska")
                                            << QStringLiteral("mp4") << QStringLiteral("mkv");
        QTest::newRow("type with parameters")
            << QByteArray() << QByteArray("video/webm; codecs=vp9") << QStringLiteral("mp4") << QStringLiteral("webm");
        QTest::newRow("type in capitals")
            << QByteArray() << QByteArray("Video/X-Matroska") << QStringLiteral("mp4") << QStringLiteral("mkv");
        // video/mp4 doesn't replace the default. A direct download therefore keeps "video", while
        // a preset, whose default is "mp4", ends up with mp4 in the next row.
        QTest::newRow("mp4 for direct") << QByteArray() << QByteArray("video/mp4") << QStringLiteral("video")
                                        << QStringLiteral("video");
        QTest::newRow("mp4 for a preset")
            << QByteArray() << QByteArray("video/mp4") << QStringLiteral("mp4") << QStringLiteral("mp4");
    }
    void theExtensionComesFromTheFileNameThenTheTypeThenThePreset()
    {
        QFETCH(QByteArray, disposition);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, defaultExtension);
        QFETCH(QString, extension);
        http::HttpHeaders headers;
        // An empty cell stands for a missing header, not for a header with an empty value.
        if (!disposition.isEmpty())
            headers.set("Content-Disposition", disposition);
        if (!contentType.isEmpty())
            headers.set("Content-Type", contentType);
        QCOMPARE(downloadFileExtension(headers, defaultExtension), extension);
    }

    void theFinalNameFollowsTheAnswerAndReplacesAnOlderFile()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(3000);
        DownloadServing serving;
        serving.headers.append(
            std::pair<QByteArray, QByteArray>("Content-Disposition", "attachment; filename=\"Pilot.MKV\""));
        f.server.serveDownload(f.videoPath(item), content, serving);
        const QString finalPath =
            f.downloadsFolder() + u'/' + f.id(item, QualityProfile::direct) + QStringLiteral(".mkv");
        // A file already has the final name, so the move at the end must replace it. A rename that
        // refuses an existing target would fail here.
        test::writeBytes(finalPath, "an older download");
        const DownloadItem done = test::awaitTask(f.repository->startDownload(f.request(item, QualityProfile::direct)));
        QCOMPARE(done.localFilePath, finalPath);
        QCOMPARE(test::fileBytes(finalPath), content);
        // The planned name of a direct download, until the answer tells better.
        QCOMPARE(f.updates.first().localFilePath,
                 f.downloadsFolder() + u'/' + f.id(item, QualityProfile::direct) + QStringLiteral(".video"));
        // The first update comes before the server's answer, so its path still has the planned
        // extension, and the record's path changes once the headers are known.
        QCOMPARE(f.updates.first().qualityLabel, QStringLiteral("Direct Play"));
    }

    void thePosterIsFetchedWithTheTokenAndItsFailureDoesNotStopTheDownload()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        f.server.serveDownload(f.videoPath(item), QByteArray(500, 'v'));
        f.server.serveBytes(QStringLiteral("/Items/ep1/Images/Primary"), "poster", "image/jpeg");
        const DownloadItem done = test::awaitTask(f.repository->startDownload(f.request(item)));
        const auto poster = f.server.requests("GET", QStringLiteral("/Items/ep1/Images/Primary")).constFirst();
        // The poster request carries the token in a header, not in its address.
        QCOMPARE(poster.header("X-Emby-Token"), std::optional<QByteArray>(TransferFixture::kToken.toUtf8()));
        QCOMPARE(poster.queryValue(QStringLiteral("maxWidth")), QStringLiteral("400"));
        QCOMPARE(test::fileBytes(*done.localImagePath), QByteArray("poster"));

        const auto other = TransferFixture::episode(QStringLiteral("ep2"));
        // No poster is served for this second episode, so its image request fails while the video
        // goes through.
        f.server.serveDownload(f.videoPath(other), QByteArray(500, 'w'));
        const DownloadItem second = test::awaitTask(f.repository->startDownload(f.request(other)));
        QCOMPARE(second.status, DownloadStatus::completed);
        // The record names the poster's path even when the fetch failed, so a reader has to check
        // that the file exists.
        QVERIFY(!QFileInfo::exists(*second.localImagePath));
    }

    void stopsAreStoredByTheirReasonAndTheNextStartResumes_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<DownloadStatus>("status");
        // The reason text alone picks the stored status: a lost network gives a download that
        // waits for it, a user's stop gives a paused one.
        QTest::newRow("network") << DownloadRepository::kWaitingForNetwork << DownloadStatus::waitingForNetwork;
        QTest::newRow("user") << DownloadRepository::kUserCancelled << DownloadStatus::paused;
    }
    void stopsAreStoredByTheirReasonAndTheNextStartResumes()
    {
        QFETCH(QString, reason);
        QFETCH(DownloadStatus, status);
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(9000);
        DownloadServing serving;
        serving.pauseAfter = 2500;
        f.server.serveDownload(f.videoPath(item), content, serving);
        auto running = f.start(item);
        QTRY_COMPARE(QFileInfo(f.partialPath(item)).size(), qint64(2500));
        test::awaitTask(f.repository->stopDownload(f.id(item), reason));
        QVERIFY(running->done); // the stop returns once the transfer has ended
        QCOMPARE(running->value->status, status);
        // Both reasons leave the same message, so code that needs to tell them apart has to look
        // at the status.
        QCOMPARE(running->value->errorMessage, DownloadRepository::kCancelledMessage);
        QCOMPARE(running->value->activity, std::nullopt);
        QCOMPARE(awaitTask(f.records->getDownload(f.id(item)))->status, status);
        // Stopping neither cuts nor removes the partial file: the 2500 bytes are the offset of the
        // retry below.
        QCOMPARE(QFileInfo(f.partialPath(item)).size(), qint64(2500));

        f.server.serveDownload(f.videoPath(item), content);
        const DownloadItem done = test::awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(done.status, DownloadStatus::completed);
        QCOMPARE(f.server.requests("GET", f.videoPath(item)).last().header("Range"),
                 std::optional<QByteArray>("bytes=2500-"));
        QCOMPARE(test::fileBytes(*done.localFilePath), content);
    }

    void aSecondStartOfARunningDownloadIsRefused()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        DownloadServing serving;
        serving.pauseAfter = 100;
        f.server.serveDownload(f.videoPath(item), QByteArray(1000, 'v'), serving);
        auto first = f.start(item);
        // The second start is made once the first is registered as running. Made earlier, it might
        // not be the one that is refused.
        QTRY_VERIFY(f.repository->isTransferring(f.id(item)));
        auto second = f.start(item);
        QTRY_VERIFY(second->done);
        // The refusal arrives as an exception and not as a failed record, so the record of the
        // running download isn't overwritten by it.
        QVERIFY(second->error);
        QCOMPARE(describeException(second->error), QStringLiteral("Download is already running"));
        // Resuming has an effect only on an answer that is already held, so the pause is awaited
        // first.
        QTRY_COMPARE(f.server.pausedCount(), 1);
        f.server.resumePaused();
        QTRY_VERIFY(first->done);
        QCOMPARE(first->value->status, DownloadStatus::completed);
        // The single request shows that the second start was turned away before it reached the
        // network.
        QCOMPARE(f.server.requests("GET", f.videoPath(item)).size(), 1);
    }

    void deletingARunningDownloadLeavesNoFileAndNoRecord()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        DownloadServing serving;
        serving.pauseAfter = 1500;
        f.server.serveDownload(f.videoPath(item), test::randomBytes(5000), serving);
        f.server.serveBytes(QStringLiteral("/Items/ep1/Images/Primary"), "poster", "image/jpeg");
        auto running = f.start(item);
        QTRY_COMPARE(QFileInfo(f.partialPath(item)).size(), qint64(1500));
        // Counted while the server holds the body, so that an update added by the delete itself
        // would show up as a difference.
        const int updatesBefore = int(f.updates.size());
        QVERIFY(test::awaitTask(f.repository->deleteWithFiles(f.id(item))));
        QVERIFY(running->done);
        QCOMPARE(int(f.updates.size()), updatesBefore); // nothing stored after the stop
        QVERIFY(!awaitTask(f.records->getDownload(f.id(item))));
        // Neither the partial file nor a finished one may remain, so the whole folder is listed
        // instead of looking for a single name.
        QCOMPARE(QDir(f.downloadsFolder()).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(f.repository->postersFolder()).entryList(QDir::Files), QStringList());
        // A progress update still waiting on the clock would come due now and could bring the
        // deleted record back.
        f.advanceSeconds(2);
        QVERIFY(!awaitTask(f.records->getDownload(f.id(item))));
    }

    // The failed end of a transfer could not be stored (its record on disk is the queued one,
    // without file paths): the delete takes the files from the end kept in memory.
    void deletingADownloadWhoseEndWasNotStoredRemovesItsFiles()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        DownloadItem queued;
        queued.id = f.id(item);
        queued.mediaItemId = item.id;
        queued.title = QStringLiteral("Pilot");
        queued.createdAt = *DateTime::fromFields(2024, 5, 1, 10, 0, 0, 0);
        // Stored before the transfer, so that the disk holds an older state of the record once the
        // final write has failed.
        QVERIFY(awaitTask(f.records->saveDownload(queued)));
        DownloadServing serving;
        serving.dropAfter = 2000;
        f.server.serveDownload(f.videoPath(item), test::randomBytes(5000), serving);
        f.server.serveBytes(QStringLiteral("/Items/ep1/Images/Primary"), "poster", "image/jpeg");
        // The write error doesn't surface from the start below, which still returns the failed
        // record.
        f.prefs->failNextWriteTo(keys::downloadsDatabase, QStringLiteral("Disk full"));
        const DownloadItem failed = awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(failed.status, DownloadStatus::failed);
        QCOMPARE(*awaitTask(f.records->getDownload(failed.id)), failed);
        // A second record store over the same preferences knows only what was written, so it shows
        // the old queued record. The store in use shows the failed one, with the file paths the
        // delete needs.
        QCOMPARE(*awaitTask(std::make_shared<DownloadRecordStore>(f.prefs)->getDownload(failed.id)), queued);
        QCOMPARE(QFileInfo(f.partialPath(item)).size(), qint64(2000));
        QVERIFY(QFileInfo::exists(*failed.localImagePath));

        QVERIFY(awaitTask(f.repository->deleteWithFiles(failed.id)));
        QCOMPARE(QDir(f.downloadsFolder()).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(f.repository->postersFolder()).entryList(QDir::Files), QStringList());
        // The delete has to remove the state in memory as well as the stored one. If either
        // stayed, the download would come back in the list.
        QCOMPARE(awaitTask(f.records->getDownload(failed.id)), std::nullopt);
    }

    // A network or FUSE file system, or a quota, may refuse the written bytes only when the file
    // is flushed or closed: the download fails with the system's reason, not completed, and the
    // partial file stays for the next start.
    void aFlushOrCloseThatFailsFailsTheDownload_data()
    {
        QTest::addColumn<bool>("atClose");
        QTest::addColumn<int>("error");
        QTest::newRow("flush, I/O error") << false << EIO;
        QTest::newRow("close, I/O error") << true << EIO;
        QTest::newRow("close, quota") << true << EDQUOT;
    }
    void aFlushOrCloseThatFailsFailsTheDownload()
    {
        QFETCH(bool, atClose);
        QFETCH(int, error);
        TransferFixture f;
        // Stands in for fsync or close: it reports failure through -1 and errno as the system
        // calls do.
        const auto failing = [error](int descriptor, bool closes) {
            if (closes)
                ::close(descriptor);
            // Set after the real close, which may change errno itself.
            errno = error;
            return -1;
        };
        if (atClose)
            f.partialFileCalls.close = [failing](int descriptor) { return failing(descriptor, true); };
        else
            f.partialFileCalls.sync = [failing](int descriptor) { return failing(descriptor, false); };
        // Each change of partialFileCalls is followed by useStore(), here and before the retry, so
        // that the repository under test works with the new calls.
        f.useStore(f.prefs);
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(5000);
        f.server.serveDownload(f.videoPath(item), content);

        const DownloadItem failed = awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(failed.status, DownloadStatus::failed);
        // The message holds the file's name without its folder, followed by the system's text for
        // the error, so EIO and EDQUOT can be told apart.
        QCOMPARE(failed.errorMessage,
                 QStringLiteral("Could not write the partial file ") + f.id(item) + QStringLiteral(".part: ")
                     + QString::fromLocal8Bit(std::strerror(error)));
        QCOMPARE(awaitTask(f.records->getDownload(failed.id))->status, DownloadStatus::failed);
        // All 5000 bytes can be read back and the download still counts as failed: a complete file
        // isn't enough when the system has reported that it may not be kept.
        QCOMPARE(test::fileBytes(f.partialPath(item)), content);
        // The partial file is alone in the folder, so the move to the final name didn't happen
        // before the error was noticed.
        QCOMPARE(QDir(f.downloadsFolder()).entryList(QDir::Files), QStringList{f.id(item) + QStringLiteral(".part")});

        f.partialFileCalls = {};
        f.useStore(f.prefs);
        // The partial file is already complete, so this start has nothing left to fetch and
        // finishes with the bytes kept from the failed run.
        const DownloadItem done = awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(done.status, DownloadStatus::completed);
        QCOMPARE(test::fileBytes(*done.localFilePath), content);
    }

    void aRefusedStartWaitsForTheNetworkUnlessPausedOrDeleted()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        // The answer to the question whether the download may go on is now no, for every start in
        // this test.
        f.mayContinue = false;
        // No record at all: it was deleted while the question was out.
        auto missing = f.start(item);
        QTRY_VERIFY(missing->done);
        QCOMPARE(describeException(missing->error), QStringLiteral("Download was removed from the queue"));

        DownloadItem queued;
        queued.id = f.id(item);
        queued.mediaItemId = item.id;
        queued.title = QStringLiteral("Pilot");
        queued.status = DownloadStatus::pending;
        queued.activity = DownloadActivity::preparing;
        // With a record in place the same refusal means waiting instead of an error. Its pending
        // status and preparing activity are both expected to be replaced.
        QVERIFY(awaitTask(f.records->saveDownload(queued)));
        const DownloadItem waiting = test::awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(waiting.status, DownloadStatus::waitingForNetwork);
        QCOMPARE(waiting.activity, std::nullopt);
        // The refusal comes before any traffic: neither the video nor the poster has been asked
        // for.
        QCOMPARE(f.server.requestCount(), 0);

        // A user's pause is stronger than the missing network: turned into waiting, the download
        // could start again by itself.
        QVERIFY(awaitTask(f.records->saveDownload(queued.with(&DownloadItem::status, DownloadStatus::paused))));
        QCOMPARE(test::awaitTask(f.repository->startDownload(f.request(item))).status, DownloadStatus::paused);
    }

    // The disk fills up inside a piece of the answer, where the system writes part of it and
    // then refuses: the failure names the full disk, the partial file holds a whole prefix, and
    // the next start once there is room continues it.
    void aDiskThatFillsUpIsNamedAndTheRetryResumesBitExact()
    {
        TransferFixture f;
        // Created before the download, so that the failure's log line is captured.
        test::LogLines log;
        const auto item = TransferFixture::episode();
        const QByteArray content = test::randomBytes(20'000);
        // A file system of 64 KiB over the downloads folder, so the disk can really be filled
        // without touching the machine's own.
        SmallFileSystem disk(f.downloadsFolder(), 64 * 1024);
        if (!disk.mounted())
            QSKIP("mounting a small file system needs root");
        QDir().mkpath(f.repository->postersFolder());
        // 1001 bytes on disk leave 3095 in their page; the filler takes every other page.
        test::writeBytes(f.partialPath(item), content.left(1001));
        const QString filler = f.downloadsFolder() + QStringLiteral("/filler");
        fillUp(filler);
        // In pieces of 1000 bytes, so that none ends where the room does.
        DownloadServing serving;
        serving.pauseAfter = 0;
        // The 1001 bytes and three pieces make 4001, which leaves 95 bytes of a 4096 byte page.
        // The fourth piece doesn't fit: the system can take 95 of its 1000 bytes and refuses the
        // rest.
        serving.trickleBytes = 1000;
        serving.trickleInterval = std::chrono::milliseconds(5);
        f.server.serveDownload(f.videoPath(item), content, serving);

        const DownloadItem full = awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(full.status, DownloadStatus::failed);
        const QString expected = QStringLiteral("Could not write the partial file ") + f.id(item)
            + QStringLiteral(".part: No space left on device");
        QCOMPARE(*full.errorMessage, expected);
        const QStringList logged = log.with(QStringLiteral("Download failed: "));
        // The failure is logged once, and with the same text as the record's message, so the log
        // names the full disk too.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().endsWith(expected), qPrintable(logged.first()));
        const QByteArray kept = test::fileBytes(f.partialPath(item));
        // More than the 1001 bytes from before means that part of the answer was written before
        // the disk refused. Without that the test wouldn't cover a write that is cut short.
        QVERIFY2(kept.size() > 1001, QByteArray::number(kept.size()).constData());
        // The bytes of a short write count as kept. If they were counted wrongly, the retry would
        // start at the wrong offset and leave a gap or a repeat.
        QCOMPARE(kept, content.left(kept.size()));

        DownloadItem done;
        resumesOnceThereIsRoom(f, item, filler, content, kept.size(), done);
    }

    // The record store shares the disk, which fills up during the transfer: the failure can be
    // stored nowhere, yet the transfer ends with it, the records read it until there is room
    // again, and the retry then continues the partial file. What was stored before stays.
    void aDiskFullUnderTheRecordStoreEndsTheTransferFailedInMemory()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        const QString id = f.id(item);
        // Mounted over the whole documents folder, so that the database and the partial file
        // compete for the same 256 KiB.
        SmallFileSystem disk(f.documents(), 256 * 1024);
        if (!disk.mounted())
            QSKIP("mounting a small file system needs root");
        const QString database = f.documents() + QStringLiteral("/prefs.sqlite");
        // A real SQLite database on the small disk takes the place of the fixture's store, so its
        // writes fail for lack of room like those of the partial file.
        f.useStore(awaitTask(storage::SqlitePreferenceStore::open(database)));
        DownloadItem earlier;
        earlier.id = f.id(TransferFixture::episode(QStringLiteral("ep0")));
        earlier.mediaItemId = QStringLiteral("ep0");
        earlier.title = QStringLiteral("Earlier");
        earlier.status = DownloadStatus::completed;
        earlier.progress = 1.0;
        earlier.createdAt = *DateTime::fromFields(2024, 5, 1, 10, 0, 0, 0);
        // A finished record that has nothing to do with the transfer. It has to survive the failed
        // writes unchanged, in the store and in the reopened file.
        QVERIFY(awaitTask(f.records->saveDownload(earlier)));
        const QByteArray content = test::randomBytes(40'000);
        DownloadServing serving;
        serving.pauseAfter = 4000;
        f.server.serveDownload(f.videoPath(item), content, serving);

        auto running = f.start(item);
        // The disk is filled while the server holds the body and after the third update. Earlier,
        // the start's own records would be the writes that fail, which is another case.
        QTRY_COMPARE(f.server.pausedCount(), 1);
        QTRY_COMPARE(f.updates.size(), 3); // the first data is stored
        const QString filler = f.documents() + QStringLiteral("/filler");
        fillUp(filler);
        f.server.resumePaused();
        QTRY_VERIFY_WITH_TIMEOUT(running->done, 20000);
        // Two things fail here, the file and the record, yet the task must end with a record and
        // not with an exception.
        QVERIFY2(!running->error, running->error ? qPrintable(describeException(running->error)) : "");
        const DownloadItem failed = *running->value;
        QCOMPARE(failed.status, DownloadStatus::failed);
        QCOMPARE(failed.activity, std::nullopt);
        QCOMPARE(failed.errorMessage,
                 QStringLiteral("Could not write the partial file ") + id
                     + QStringLiteral(".part: No space left on device"));
        QCOMPARE(f.updates.last(), failed);
        // This read is answered from memory, as the disk had no room for the failed state.
        QCOMPARE(*awaitTask(f.records->getDownload(id)), failed);
        QCOMPARE(*awaitTask(f.records->getDownload(earlier.id)), earlier);
        const QByteArray kept = test::fileBytes(f.partialPath(item));
        // At least the 4000 bytes written before the filler remain. How many more fit depends on
        // the room left, so the exact size is taken from the file.
        QVERIFY2(kept.size() >= 4000, QByteArray::number(kept.size()).constData());
        QCOMPARE(kept, content.left(kept.size()));

        DownloadItem done;
        resumesOnceThereIsRoom(f, item, filler, content, kept.size(), done);
        // A failed check inside the helper returns from the helper alone. Without this test the
        // code below would go on with a record that was never filled.
        if (QTest::currentTestFailed())
            return;
        f.useStore(f.prefs); // the database closes
        auto reopened =
            std::make_shared<DownloadRecordStore>(awaitTask(storage::SqlitePreferenceStore::open(database)));
        // Read from the file by a new store, so the completed state did reach the disk once there
        // was room, and the failed one kept in memory didn't get in its way.
        QCOMPARE(awaitTask(reopened->getAllDownloads()), (QList<DownloadItem>{earlier, done}));
    }

    void fileFailuresEndFailedAndKeepThePartialFile()
    {
        TransferFixture f;
        const auto item = TransferFixture::episode();
        // A full disk: the partial file is the system's device that is always full.
        QDir().mkpath(f.downloadsFolder());
        // /dev/full can be opened for writing but refuses each write with "No space left on
        // device", which gives a full disk without needing root.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), f.partialPath(item)));
        f.server.serveDownload(f.videoPath(item), test::randomBytes(5000));
        const DownloadItem full = test::awaitTask(f.repository->startDownload(f.request(item)));
        QCOMPARE(full.status, DownloadStatus::failed);
        QVERIFY2(full.errorMessage->startsWith(QStringLiteral("Could not write the partial file ")),
                 qPrintable(*full.errorMessage));
        QVERIFY(full.errorMessage->contains(QStringLiteral("No space left on device")));
        // The link still stands, so the failure didn't remove or replace what was at the partial
        // path.
        QVERIFY(QFileInfo(f.partialPath(item)).isSymLink());

        // The partial file removed while the transfer runs.
        const auto other = TransferFixture::episode(QStringLiteral("ep2"));
        DownloadServing serving;
        serving.pauseAfter = 1000;
        f.server.serveDownload(f.videoPath(other), test::randomBytes(5000), serving);
        auto running = f.start(other);
        QTRY_COMPARE(QFileInfo(f.partialPath(other)).size(), qint64(1000));
        // Linux lets a process go on writing to a removed file through its open descriptor, so no
        // write fails here. The transfer has to notice by itself that the name is gone, or it
        // would end with nothing to move.
        QVERIFY(QFile::remove(f.partialPath(other)));
        f.advanceSeconds(1);
        f.server.resumePaused();
        QTRY_VERIFY(running->done);
        QCOMPARE(running->value->status, DownloadStatus::failed);
        // The message names the removal instead of a general write error, so it can be told from
        // the full disk above.
        QVERIFY2(running->value->errorMessage->contains(QStringLiteral("was removed during the download")),
                 qPrintable(*running->value->errorMessage));
        // Neither failure touched the other's record.
        QCOMPARE(awaitTask(f.records->getAllDownloads()).size(), 2);
        QCOMPARE(awaitTask(f.records->getDownload(f.id(item)))->status, DownloadStatus::failed);
    }
};

// The tests need an event loop for the network but no windows, so a QCoreApplication is enough and
// they run without a display.
QTEST_GUILESS_MAIN(TestDownloadTransfer)
#include "test_download_transfer.moc"
