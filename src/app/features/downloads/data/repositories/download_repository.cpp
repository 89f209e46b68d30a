/*
 * Runs downloads from request to final record and deletes them with their files. A start registers
 * a cancel token and a completion under the download's id, prepares the folders, takes over the
 * stored record, fetches the poster, then hands the video to a VideoTransfer whose states are
 * stored and published. Whatever ends it is turned into a final record before the id is freed.
 * Stopping cancels the token and waits for that completion. Deletion also marks the id, so that
 * the ending transfer writes nothing more and a new start is refused meanwhile.
 */
#include "app/features/downloads/data/repositories/download_repository.h"

#include "app/core/catalog/ordered_json_text.h"
#include "app/features/downloads/data/repositories/file_error_text.h"
#include "app/features/downloads/data/repositories/video_transfer.h"
#include "platform/logging/log_category.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

namespace velmo::downloads {

using media::DownloadActivity;
using media::DownloadItem;
using media::DownloadStatus;
using media::MediaItem;
using settings::QualityProfile;

const QString DownloadRepository::kUserCancelled = QStringLiteral("User cancelled download");
// As a cancel reason this text decides the outcome: stoppedRecord() compares it and gives
// waitingForNetwork for it, paused for any other reason.
const QString DownloadRepository::kWaitingForNetwork = QStringLiteral("waiting_for_network");
const QString DownloadRepository::kAlreadyRunning = QStringLiteral("Download is already running");
const QString DownloadRepository::kRemovedFromQueue = QStringLiteral("Download was removed from the queue");
const QString DownloadRepository::kCancelledMessage = QStringLiteral("Download cancelled");

namespace {

const LogCategory kLog{QStringLiteral("DownloadRepo")};

// The line under the title: "S1:E2 Name" for an episode, else the production year.
std::optional<QString> transferSubtitle(const MediaItem &item)
{
    // Missing numbers count as 1: an episode with only the name "Pilot" gives "S1:E1 Pilot".
    // Without a name, trimming removes the blank left at the end.
    if (item.type && item.type->toLower() == u"episode")
        return QString(QStringLiteral("S") + QString::number(item.parentIndexNumber.value_or(1)) + QStringLiteral(":E")
                       + QString::number(item.indexNumber.value_or(1)) + u' ' + item.name.value_or(QString()))
            .trimmed();
    if (item.productionYear)
        return QString::number(*item.productionYear);
    return std::nullopt;
}

// The item's JSON as plain values, detached from the item.
nlohmann::ordered_json plainJsonOf(const MediaItem &item)
{
    const QString text = catalog::encodeCompactJson(item.toJson());
    // Text that cannot be read back gives an empty object, so the record still holds valid JSON.
    return catalog::decodeOrderedJson(text).value_or(nlohmann::ordered_json::object());
}

// A failed request's text for the record: the status and its phrase, or the HTTP layer's own
// text, neither of which holds the address (whose query carries the token).
std::optional<QString> httpFailureText(const http::HttpError &error)
{
    // A 404 with the phrase "Not Found" gives "The server answered 404 Not Found"; without a
    // phrase the text ends at the number.
    if (error.kind() == http::HttpErrorKind::BadResponse && error.status()) {
        QString text = QStringLiteral("The server answered ") + QString::number(*error.status());
        if (error.answer() && !error.answer()->reasonPhrase.isEmpty())
            text += u' ' + QString::fromLatin1(error.answer()->reasonPhrase);
        return text;
    }
    if (error.message().isEmpty())
        return std::nullopt;
    return error.message();
}

// Tells `onUpdate` of a record an update of the store decided on and wrote.
DownloadRecordStore::Settled publishingTo(std::function<void(const DownloadItem &)> onUpdate)
{
    return [onUpdate = std::move(onUpdate)](const RecordUpdate &written) {
        // A failed write is not announced here; callers see it in the returned RecordUpdate.
        if (written.written && onUpdate)
            onUpdate(*written.record);
    };
}

} // namespace

DownloadRepository::DownloadRepository(std::shared_ptr<DownloadRecordStore> records, Environment environment)
    : m_records(std::move(records)), m_clock(environment.clock ? environment.clock : Clock::system()),
      m_documentsDir(environment.documentsDir), m_partialFileCalls(environment.partialFileCalls)
{
    // The folder is kept as a function and asked for at each use, so paths are built from its
    // current answer.
    if (!m_documentsDir)
        m_documentsDir = [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
}

QString DownloadRepository::downloadsFolder() const
{
    return m_documentsDir() + QStringLiteral("/downloads");
}

QString DownloadRepository::postersFolder() const
{
    return downloadsFolder() + QStringLiteral("/images");
}

QCoro::Task<QList<DownloadItem>> DownloadRepository::getAllDownloads()
{
    // Keeps the repository alive until the store has answered, as in the other calls that wait.
    auto self = shared_from_this();
    auto listing = m_records->getAllDownloads();
    co_return co_await listing;
}

QCoro::Task<std::optional<DownloadItem>> DownloadRepository::getDownload(QString id)
{
    auto self = shared_from_this();
    auto reading = m_records->getDownload(std::move(id));
    co_return co_await reading;
}

QCoro::Task<Result<void>> DownloadRepository::saveDownload(DownloadItem record)
{
    auto self = shared_from_this();
    auto saving = m_records->saveDownload(std::move(record));
    co_return co_await saving;
}

QCoro::Task<RecordUpdate> DownloadRepository::updateDownload(QString id, DownloadRecordStore::Decide decide,
                                                             DownloadRecordStore::Settled settled)
{
    auto self = shared_from_this();
    auto updating = m_records->update(std::move(id), std::move(decide), std::move(settled));
    co_return co_await updating;
}

QCoro::Task<void> DownloadRepository::saveOrThrow(DownloadItem record)
{
    auto saving = m_records->saveDownload(std::move(record));
    auto saved = co_await saving;
    // As an exception, a failed save of a transfer's state reaches the catch in startDownload()
    // and settles the download like any other failure.
    if (!saved)
        throw FailureError(std::move(saved.error()));
}

void DownloadRepository::cancelTransfer(const QString &id, const QString &reason)
{
    if (const auto found = m_cancelTokens.constFind(id); found != m_cancelTokens.constEnd()) {
        // The token is copied out of the table, and cancelling the copy must reach the one
        // startDownload() holds. A copy also stays usable if cancelling makes the transfer end and
        // remove its entry.
        http::CancelToken token = *found;
        token.cancel(reason);
    }
}

QCoro::Task<void> DownloadRepository::stopDownload(QString id, QString reason)
{
    auto self = shared_from_this();
    cancelTransfer(id, reason);
    // With no transfer under this id there is nothing to wait for, and the stop is done at once.
    const auto ended = m_transferCompleters.constFind(id);
    if (ended == m_transferCompleters.constEnd())
        co_return;
    // The wait is taken from the entry before suspending, because the ending transfer removes that
    // entry from the table.
    auto waiting = ended->wait();
    co_await waiting;
}

QCoro::Task<DownloadItem> DownloadRepository::settleStartRefused(QString id, bool isSmartDownload,
                                                                 std::function<void(const DownloadItem &)> onUpdate)
{
    auto settling = m_records->update(
        id,
        [isSmartDownload](const std::optional<DownloadItem> &latest) -> std::optional<DownloadItem> {
            // The record is left alone if it is gone, was paused in the meantime, or now belongs
            // to the other kind of download (smart or not). Only a record that still matches the
            // refused start is set to wait for the network.
            if (!latest || latest->status == DownloadStatus::paused || latest->isSmartDownload != isSmartDownload)
                return std::nullopt;
            return latest->with(&DownloadItem::status, DownloadStatus::waitingForNetwork)
                .with(&DownloadItem::activity, std::nullopt)
                .with(&DownloadItem::bytesPerSecond, 0.0);
        },
        publishingTo(onUpdate));
    const RecordUpdate settled = co_await settling;
    // The order of these tests tells the outcomes apart: no earlier record means it was removed,
    // no new record means the update was declined and the existing one is returned, and only then
    // is a failed write an error.
    if (!settled.before)
        throw StateError(kRemovedFromQueue);
    if (!settled.record)
        co_return *settled.before;
    if (!settled.written)
        throw FailureError(settled.written.error());
    co_return *settled.record;
}

DownloadItem DownloadRepository::transferRecord(const StartRequest &request, const std::optional<DownloadItem> &current,
                                                const QString &defaultExtension) const
{
    const QString id = media::downloadId(request.serverId, request.item.id, request.quality);
    const QString downloads = downloadsFolder();
    // A known partial file keeps its path, so a continued download finds the bytes it already has.
    // The video and poster paths below are kept the same way.
    const QString partialPath = current && current->partialFilePath() ? *current->partialFilePath()
                                                                      : downloads + u'/' + id + QStringLiteral(".part");
    const QFileInfo partial(partialPath);
    // The size comes from the file itself, since the stored count may differ from what reached the
    // disk.
    const qint64 onDisk = partial.exists() ? partial.size() : 0;

    DownloadItem record;
    record.id = id;
    record.mediaItemId = request.item.id;
    record.title = request.item.name.value_or(QStringLiteral("Untitled"));
    record.seriesId = request.item.seriesId;
    record.isSmartDownload = request.isSmartDownload;
    record.seriesName = request.item.seriesName;
    record.subtitle = transferSubtitle(request.item);
    record.localFilePath =
        current && current->localFilePath ? *current->localFilePath : downloads + u'/' + id + u'.' + defaultExtension;
    record.localImagePath = current && current->localImagePath ? *current->localImagePath
                                                               : postersFolder() + u'/' + id + QStringLiteral(".jpg");
    record.mediaItemJson = plainJsonOf(request.item);
    record.status = DownloadStatus::downloading;
    // With 500 of 1000 bytes on disk progress starts at 0.5. With all 1000 it is held at 0.99, so
    // a transfer that is only starting does not look complete. An unknown total gives 0, which
    // also avoids a division by zero.
    record.progress =
        current && current->totalBytes >= 1 ? std::clamp(double(onDisk) / double(current->totalBytes), 0.0, 0.99) : 0.0;
    record.downloadedBytes = onDisk;
    record.totalBytes = current ? current->totalBytes : 0;
    record.activity = DownloadActivity::preparing;
    record.bytesPerSecond = 0;
    record.qualityLabel = settings::label(request.quality);
    // A continued download keeps its first creation time.
    record.createdAt = current ? current->createdAt : DateTime::fromTimePoint(m_clock->now(), DateTime::Zone::Local);
    record.errorMessage = std::nullopt;
    return record;
}

QCoro::Task<DownloadItem> DownloadRepository::startDownload(StartRequest request)
{
    auto self = shared_from_this();
    const QString id = media::downloadId(request.serverId, request.item.id, request.quality);
    // These tests and the entries below run without a wait in between, so two starts of the same
    // id cannot both pass.
    if (m_deleting.contains(id))
        throw StateError(kRemovedFromQueue);
    if (m_cancelTokens.contains(id))
        throw StateError(kAlreadyRunning);
    // A deletion that found no transfer leaves its mark in this set. If it stayed, this start
    // would skip the video and store nothing.
    m_stoppedDownloadIds.remove(id);
    // The handle is taken before anything else, so that a pause or a deletion asked for at any
    // moment of the start stops it (and waits for it), and no second start of the id slips in.
    http::CancelToken cancel;
    Completion<void> ended;
    m_cancelTokens.insert(id, cancel);
    m_transferCompleters.insert(id, ended);
    // The deleter of this empty pointer is a guard that runs however the start ends, by return or
    // by exception. The entries go before complete(), so whoever waited for the end finds the id
    // free for a new start.
    auto running = std::shared_ptr<void>(nullptr, [self, id, ended](void *) mutable {
        self->m_cancelTokens.remove(id);
        self->m_stoppedDownloadIds.remove(id);
        self->m_transferCompleters.remove(id);
        ended.complete();
    });

    const QString downloads = downloadsFolder();
    const QString posters = postersFolder();
    // Cleared first, so that a value left by some earlier call is not reported as the reason.
    errno = 0;
    if (!QDir().mkpath(downloads) || !QDir().mkpath(posters)) {
        // QDir gives no reason; errno still holds that of its failed call.
        const QString reason = systemErrorText(errno);
        throw Error(QStringLiteral("Could not create the downloads folder ") + downloads
                    + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    const QString defaultExtension =
        request.quality == QualityProfile::direct ? QStringLiteral("video") : QStringLiteral("mp4");

    // A request without canContinue is taken as allowed.
    bool mayRun = true;
    if (request.canContinue) {
        auto asking = request.canContinue();
        mayRun = co_await asking;
    }
    if (!mayRun) {
        auto settling = settleStartRefused(id, request.isSmartDownload, request.onUpdate);
        co_return co_await settling;
    }
    // Asked again, because a deletion may have begun while canContinue was awaited.
    if (m_deleting.contains(id))
        throw StateError(kRemovedFromQueue);

    // The last state of the record, whatever ends the transfer.
    auto last = std::make_shared<DownloadItem>(transferRecord(request, std::nullopt, defaultExtension));
    const auto onUpdate = request.onUpdate;
    const auto stored = [self, id, last, onUpdate](DownloadItem state) -> QCoro::Task<void> {
        *last = state;
        // Once a deletion has marked the id, the state is only remembered. Saving it would write a
        // record that is about to be removed.
        if (self->m_stoppedDownloadIds.contains(id))
            co_return;
        auto saving = self->saveOrThrow(state);
        co_await saving;
        // Published after the save, so listeners do not hear of a state that failed to be stored.
        if (onUpdate)
            onUpdate(state);
    };

    std::exception_ptr failure;
    try {
        // The transfer takes the record over as it stands when this is stored, not as an earlier
        // read had it. A stop asked for by then stores nothing here: the table of stops does.
        auto taking = m_records->update(
            id,
            [this, &request, &cancel, &defaultExtension, last](const std::optional<DownloadItem> &current) {
                *last = transferRecord(request, current, defaultExtension);
                // Returning nothing leaves the stored record as it is, but *last is already filled
                // in, so the settling below starts from current data.
                return cancel.isCancelled() ? std::nullopt : std::optional(*last);
            },
            publishingTo(onUpdate));
        const RecordUpdate taken = co_await taking;
        // The stop is tested before the write, because a cancelled start wrote nothing on purpose
        // and must end as a stop, not as a storage failure.
        if (cancel.isCancelled())
            throwCancelled(cancel);
        if (!taken.written)
            throw FailureError(taken.written.error());
        const DownloadItem record = *last;
        auto poster = downloadPoster(request.serverUrl + QStringLiteral("/Items/") + request.item.id
                                         + QStringLiteral("/Images/Primary?maxWidth=400"),
                                     *record.localImagePath, request.token, cancel);
        co_await poster;
        // A deletion may have marked the id during the poster, and then the video is not begun.
        if (!m_stoppedDownloadIds.contains(id)) {
            VideoTransfer::Setup setup;
            setup.client = &m_client;
            setup.clock = m_clock;
            setup.cancel = cancel;
            setup.address = request.downloadUrl;
            setup.defaultExtension = defaultExtension;
            setup.record = *last;
            setup.publish = stored;
            setup.fileCalls = m_partialFileCalls;
            auto transfer = std::make_shared<VideoTransfer>(std::move(setup));
            auto running = transfer->run();
            const DownloadItem finished = co_await running;
            // The finished record takes the same path as the states in between, so it too is
            // dropped if a deletion came first.
            auto finishing = stored(finished);
            co_await finishing;
        }
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is only kept here
        // and the record is settled after the block.
        failure = std::current_exception();
    }

    std::exception_ptr passedOn;
    // After a deletion no final record is written, whatever the failure was.
    if (failure && !m_stoppedDownloadIds.contains(id)) {
        const DownloadItem settled = stoppedRecord(*last, failure);
        try {
            auto saving = m_records->saveDownload(settled);
            const auto saved = co_await saving;
            // Often the same full disk: the stop is returned and shown all the same, and the
            // record store keeps it in memory, so that it offers a retry and the queue goes on.
            if (!saved)
                kLog.error(QStringLiteral("Could not store how ") + id + QStringLiteral(" ended: ")
                           + saved.error().message());
            *last = settled;
            if (onUpdate)
                onUpdate(settled);
        } catch (...) {
            // An exception from the update callback is held back until the id has been freed, then
            // passed on.
            passedOn = std::current_exception();
        }
    }
    // Frees the id and wakes stopDownload() only now that the last save is over. Any earlier, a
    // deletion could remove the record and this save could bring it back.
    running.reset();
    if (passedOn)
        std::rethrow_exception(passedOn);
    co_return *last;
}

DownloadItem DownloadRepository::stoppedRecord(const DownloadItem &last, const std::exception_ptr &failure) const
{
    DownloadStatus status = DownloadStatus::failed;
    std::optional<QString> message;
    try {
        // Rethrowing is how the kept exception is sorted by type. An HTTP error that is not a
        // cancellation keeps the status failed.
        std::rethrow_exception(failure);
    } catch (const http::HttpError &error) {
        if (error.kind() == http::HttpErrorKind::Cancelled) {
            status =
                error.cancelReason() == kWaitingForNetwork ? DownloadStatus::waitingForNetwork : DownloadStatus::paused;
            // Both kinds of stop carry the same message; only the status tells a pause from a wait
            // for the network.
            message = kCancelledMessage;
        } else {
            message = httpFailureText(error);
        }
    } catch (...) {
        message = describeException(failure);
        kLog.error(QStringLiteral("Download failed: ") + *message);
    }
    // Paths and byte counts are carried over unchanged, which lets a later start go on from the
    // partial file. Activity and speed are cleared, since nothing runs any more.
    return last.with(&DownloadItem::status, status)
        .with(&DownloadItem::errorMessage, message)
        .with(&DownloadItem::activity, std::nullopt)
        .with(&DownloadItem::bytesPerSecond, 0.0);
}

QCoro::Task<void> DownloadRepository::downloadPoster(QString address, QString path, QString token,
                                                     http::CancelToken cancel)
{
    http::HttpRequest request;
    request.url = address;
    request.responseType = http::ResponseType::Bytes;
    request.cancelToken = cancel;
    // Without a token the header is left out rather than sent empty.
    if (!token.isEmpty())
        request.headers.set("X-Emby-Token", token.toUtf8());
    try {
        auto fetching = m_client.download(std::move(request), path, http::FileMode::Replace);
        co_await fetching;
    } catch (const http::HttpError &error) {
        // A cancellation is passed on so that a stop during the poster ends the whole start.
        if (error.kind() == http::HttpErrorKind::Cancelled)
            throw;
        // Any other HTTP error costs only the picture, and the video goes ahead. Exceptions of
        // other types are not caught here and end the download.
        kLog.warning(QStringLiteral("Thumbnail download failed: ") + error.toString());
    }
}

QCoro::Task<Result<bool>> DownloadRepository::deleteWithFiles(QString id,
                                                              std::function<bool(const DownloadItem &)> stillWanted)
{
    auto self = shared_from_this();
    // New starts of this id are refused from here until the deletion is over; the guard below
    // lifts that on each way out.
    m_deleting.insert(id);
    const auto deleting = std::shared_ptr<void>(nullptr, [self, id](void *) { self->m_deleting.remove(id); });
    // The mark must be set before the stop. The cancelled transfer looks for it as it ends, and
    // without it would store a paused record.
    m_stoppedDownloadIds.insert(id);
    auto stopping = stopDownload(id);
    co_await stopping;

    // The record as the app last knew it names the files: an end kept in memory because it could
    // not be stored has paths that the stored record may lack.
    auto removing =
        m_records->removeDownload(id, [&stillWanted](const std::optional<DownloadItem> &record) -> Result<bool> {
            // A record that is already gone counts as deleted, so a repeated deletion succeeds.
            if (!record)
                return true;
            // The caller can still refuse on seeing the current record. Record and files then
            // stay, though the transfer has already been stopped.
            if (stillWanted && !stillWanted(*record))
                return false;
            for (const auto &path : {record->localFilePath, record->partialFilePath(), record->localImagePath}) {
                // Files that do not exist are skipped, so a deletion that failed on one file can
                // be repeated: those removed the first time are no obstacle.
                if (!path || !QFileInfo::exists(*path))
                    continue;
                // The first file that cannot be removed ends the deletion with an error, and the
                // files after it in the list are left in place. Only its file name goes into the
                // message.
                if (!QFile::remove(*path))
                    return fail(QStringLiteral("Could not delete ") + QFileInfo(*path).fileName());
            }
            return true;
        });
    const auto removed = co_await removing;
    if (!removed || !*removed) {
        m_records->endLive(id); // its transfer was stopped: it runs no more
        co_return removed;
    }
    kLog.info(QStringLiteral("Deleted download: ") + id);
    co_return true;
}

} // namespace velmo::downloads
