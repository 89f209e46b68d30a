/*
 * Downloads one video over HTTP into a partial file and renames that file once its bytes are
 * flushed. run() publishes the starting state and starts a timer, then receive() picks between
 * resuming and starting over, writeToPartialFile() stores the pieces and finish() does the rename.
 * The timer and the transfer share m_current, m_received and the single publish slot m_publishing,
 * so each state is handed out only after the one before it has settled. Failures and stops leave
 * as exceptions and keep the partial file, whose size on disk decides where the next run
 * continues.
 */
#include "app/features/downloads/data/repositories/video_transfer.h"

#include "app/features/downloads/data/repositories/file_error_text.h"
#include "platform/logging/log_category.h"
#include "platform/result/background.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace velmo::downloads {

using media::DownloadActivity;
using media::DownloadItem;
using media::DownloadStatus;

namespace {

const LogCategory kLog{QStringLiteral("DownloadRepo")};

// The size of "Content-Range: bytes */<size>", the answer to a range past the end.
std::optional<qint64> unsatisfiedRangeSize(const http::HttpHeaders &headers)
{
    const QByteArray value = headers.value("Content-Range").value_or(QByteArray()).trimmed();
    if (!value.startsWith("bytes */"))
        return std::nullopt;
    bool ok = false;
    const qint64 size = value.mid(8).trimmed().toLongLong(&ok);
    return ok ? std::optional(size) : std::nullopt;
}

// The first byte of "Content-Range: bytes <first>-<last>/<size>".
std::optional<qint64> contentRangeStart(const http::HttpHeaders &headers)
{
    const QByteArray value = headers.value("Content-Range").value_or(QByteArray()).trimmed();
    if (!value.startsWith("bytes "))
        return std::nullopt;
    const QByteArray range = value.mid(6).trimmed();
    const qsizetype dash = range.indexOf('-');
    if (dash <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 start = range.left(dash).toLongLong(&ok);
    return ok ? std::optional(start) : std::nullopt;
}

// The extension becomes part of a path in finalPathFor(), so separators, spaces and letters
// outside ASCII must not pass; empty text does not pass either.
bool isAsciiAlphanumeric(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    });
}

// Writes all of `bytes` to the descriptor; returns 0, or the errno of the write that failed.
// Not QFile::write: when the disk fills up inside a piece it returns the short count with no
// error set, and errno is gone by the time it returns.
int writeAll(int descriptor, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // One write may take only part of the piece: of 100 bytes it may accept 60, and the next round
    // offers the other 40. If the disk is full by then, that second call fails and supplies the
    // errno which the short count alone lacks.
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO; // no progress and no reason: never for a file
        data += written;
        left -= written;
    }
    return 0;
}

// A descriptor that closes when it goes out of scope, unless released first: how a failed
// transfer leaves its partial file, whose close cannot make the failure worse.
struct OpenDescriptor {
    int value = -1;
    PartialFileCalls calls;

    OpenDescriptor(int descriptor, PartialFileCalls fileCalls) : value(descriptor), calls(std::move(fileCalls)) {}
    OpenDescriptor(const OpenDescriptor &) = delete;
    OpenDescriptor &operator=(const OpenDescriptor &) = delete;
    ~OpenDescriptor()
    {
        if (value >= 0)
            static_cast<void>(calls.close ? calls.close(value) : ::close(value));
    }
    // Hands the descriptor to the caller, who must close it; the value left behind is -1, so the
    // destructor does not close it a second time.
    int release() { return std::exchange(value, -1); }
};

} // namespace

// The name in Content-Disposition wins over Content-Type, and the default serves when neither
// helps. "Movie.MKV" gives "mkv", while ".mkv" and "Movie." have no usable extension and fall
// through to the type.
QString downloadFileExtension(const http::HttpHeaders &headers, const QString &defaultExtension)
{
    static const QRegularExpression fileName(QStringLiteral("filename[^=]*=\"?([^\";]+)"));
    const QString disposition = QString::fromLatin1(headers.value("Content-Disposition").value_or(QByteArray()));
    if (const auto match = fileName.match(disposition); match.hasMatch()) {
        const QString name = match.captured(1);
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0 && dot < name.size() - 1 && isAsciiAlphanumeric(name.mid(dot + 1)))
            return name.mid(dot + 1).toLower();
    }
    const QByteArray contentType = headers.value("Content-Type").value_or(QByteArray());
    // Parameters are cut off and case is ignored, so "Video/WebM; codecs=vp9" compares as
    // "video/webm".
    const QByteArray mime =
        contentType.left(contentType.indexOf(';') < 0 ? contentType.size() : contentType.indexOf(';')).toLower();
    if (mime == "video/x-matroska")
        return QStringLiteral("mkv");
    if (mime == "video/webm")
        return QStringLiteral("webm");
    if (mime == "video/quicktime")
        return QStringLiteral("mov");
    if (mime == "video/x-msvideo")
        return QStringLiteral("avi");
    return defaultExtension;
}

// Builds the error of a stop here because the transfer also notices stops between network calls.
// The bare reason travels beside the message, so a handler need not parse the text.
void throwCancelled(const http::CancelToken &cancel)
{
    const QString reason = cancel.reason().value_or(QString());
    throw http::HttpError(http::HttpErrorKind::Cancelled,
                          reason.isEmpty() ? QStringLiteral("The request was cancelled")
                                           : QStringLiteral("The request was cancelled: ") + reason,
                          QUrl(), std::nullopt, {}, reason);
}

VideoTransfer::VideoTransfer(Setup setup) : m_setup(std::move(setup)) {}

// Time since run() began, on the monotonic clock, so setting the system time cannot disturb the
// speed samples.
DownloadTransferMonitor::Duration VideoTransfer::elapsed() const
{
    return std::chrono::duration_cast<DownloadTransferMonitor::Duration>(m_setup.clock->monotonic() - m_startedAt);
}

QCoro::Task<DownloadItem> VideoTransfer::run()
{
    // Holds the object across every suspension, even if the caller drops its pointer meanwhile.
    auto self = shared_from_this();
    m_partialPath = m_setup.record.partialFilePath().value_or(QString());
    const QFileInfo partial(m_partialPath);
    // The size on disk, not the byte count in the record, decides where a resume begins: the
    // record is published only now and then and may lag behind the file.
    m_received = partial.exists() ? partial.size() : 0;
    m_current = m_setup.record.with(&DownloadItem::activity, DownloadActivity::waitingForServer)
                    .with(&DownloadItem::bytesPerSecond, 0.0);
    m_startedAt = m_setup.clock->monotonic();

    auto first = publishProgress();
    co_await first;
    // The timer holds only a weak pointer; a strong one would form a cycle, since the transfer
    // owns the timer.
    std::weak_ptr<VideoTransfer> weak = self;
    m_timer = m_setup.clock->startTimer(
        kPublishInterval,
        [weak] {
            if (auto transfer = weak.lock())
                transfer->onTick();
        },
        true);

    // C++ does not allow co_await inside a catch handler, so the failure is kept here and rethrown
    // by settlePublishing() once the publish in progress has ended.
    std::exception_ptr failure;
    DownloadItem result;
    try {
        auto receiving = receive();
        result = co_await receiving;
    } catch (...) {
        failure = std::current_exception();
    }
    m_timer.reset();
    auto settling = settlePublishing(failure);
    co_await settling;
    co_return result;
}

QCoro::Task<DownloadItem> VideoTransfer::receive()
{
    // A resume asks for the bytes after those on disk; an answer that cannot continue them
    // starts the file again, once.
    bool resume = m_received > 0;
    // At most two passes: a restart clears `resume`, and without it every path either throws or
    // leaves the loop. The request is built anew each time because openStream() takes it by move.
    for (;;) {
        http::HttpRequest request;
        request.url = m_setup.address;
        request.responseType = http::ResponseType::Bytes;
        request.cancelToken = m_setup.cancel;
        request.acceptStatus = [](int status) { return status == 200 || status == 206; };
        if (resume)
            request.headers.set("Range", "bytes=" + QByteArray::number(m_received) + '-');

        std::optional<http::HttpStream> stream;
        std::optional<http::HttpError> refused;
        try {
            auto opening = m_setup.client->openStream(std::move(request));
            stream.emplace(co_await opening);
        } catch (const http::HttpError &error) {
            // Only a 416 to a range request is handled here, since it may mean that the partial
            // file is already whole. Every other error, a cancellation included, ends the
            // transfer.
            if (!resume || error.kind() != http::HttpErrorKind::BadResponse || error.status() != 416 || !error.answer())
                throw;
            refused = error;
        }
        if (refused) {
            const auto size = unsatisfiedRangeSize(refused->answer()->headers);
            if (size && *size == m_received) {
                // A complete partial file, left by a stop between the last byte and the rename: it
                // keeps the name that the answer which started it gave.
                kLog.info(QStringLiteral("The partial file of ") + m_setup.record.id
                          + QStringLiteral(" is already complete"));
                m_total = m_received;
                auto finalizing = publishFinalizing();
                co_await finalizing;
                break;
            }
            kLog.warning(QStringLiteral("The server cannot continue the partial file of ") + m_setup.record.id
                         + QStringLiteral("; downloading it from the start"));
            resume = false;
            m_received = 0;
            continue;
        }
        // A 206 whose range is missing or unreadable yields no start, which equals no number and
        // so counts as a mismatch. With 600 bytes on disk only a part starting at 600 may be
        // appended; any other would corrupt the file.
        if (stream->status() == 206 && contentRangeStart(stream->headers()) != (resume ? m_received : 0)) {
            if (!resume)
                throw Error(QStringLiteral("The server sent a part of the file that was not asked for"));
            kLog.warning(QStringLiteral("The server sent another part than the one after the partial file of ")
                         + m_setup.record.id + QStringLiteral("; downloading it from the start"));
            resume = false;
            m_received = 0;
            continue;
        }
        // Only the bytes right after those on disk are appended; anything else is the whole file.
        const bool append = resume && stream->status() == 206;
        if (!append)
            m_received = 0;
        const auto length = stream->contentLength();
        // Content-Length covers only this answer: resuming at 600 with 400 bytes to come makes
        // 1000. For a whole file m_received was just reset to 0, so the length stands alone. A
        // total of 0 means unknown.
        m_total = length ? *length + m_received : 0;
        m_finalPath = finalPathFor(stream->headers());
        if (!append) // the answer that starts the file names it, also for a later resume
            m_current = m_current.with(&DownloadItem::localFilePath, m_finalPath);
        auto writing = writeToPartialFile(std::move(*stream), append);
        co_await writing;
        break;
    }
    auto finishing = finish();
    co_return co_await finishing;
}

QCoro::Task<void> VideoTransfer::writeToPartialFile(http::HttpStream stream, bool append)
{
    auto self = shared_from_this();
    const QString name = QFileInfo(m_partialPath).fileName();
    // Unbuffered, through a descriptor of its own: every piece goes to the system at once, so the
    // file on disk is always a whole prefix of the download that a later transfer can resume.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    OpenDescriptor file{::open(QFile::encodeName(m_partialPath).constData(), flags, 0666), m_setup.fileCalls};
    if (file.value < 0) {
        // errno is copied first, because building the message may itself change it.
        const int error = errno;
        throw Error(QStringLiteral("Could not open the partial file ") + name + QStringLiteral(": ")
                    + systemErrorText(error));
    }
    m_writing = true;
    std::exception_ptr failure;
    try {
        bool sawData = false;
        for (;;) {
            if (m_setup.cancel.isCancelled())
                throwCancelled(m_setup.cancel);
            // Writing to a file whose name was deleted still succeeds on POSIX systems, so only
            // the check in onTick() can notice the loss.
            if (m_partialLost)
                throw Error(QStringLiteral("The partial file ") + name
                            + QStringLiteral(" was removed during the download"));
            auto reading = stream.next();
            const std::optional<QByteArray> chunk = co_await reading;
            if (!chunk)
                break;
            // Checked again because a stop may have come while waiting for the piece, which is
            // then dropped unwritten.
            if (m_setup.cancel.isCancelled())
                throwCancelled(m_setup.cancel);
            if (const int error = writeAll(file.value, *chunk); error != 0)
                throw Error(QStringLiteral("Could not write the partial file ") + name + QStringLiteral(": ")
                            + systemErrorText(error));
            m_received += chunk->size();
            if (chunk->isEmpty())
                continue;
            m_monitor.receive(chunk->size(), elapsed());
            // The first piece with data is published at once, so the record stops showing a wait
            // for the server without needing the next tick.
            if (!sawData) {
                sawData = true;
                auto publishing = publishProgress();
                co_await publishing;
            }
        }
        auto finalizing = publishFinalizing();
        co_await finalizing;
        // The flush and close come before finish() renames the file, so the final name is not
        // given to bytes that the system failed to store.
        auto settling = settleOnDisk(file.release());
        co_await settling;
    } catch (...) {
        failure = std::current_exception();
    }
    m_writing = false;
    m_timer.reset();
    // On a failure the file closes as it goes out of scope, after the publish has settled too.
    auto settling = settlePublishing(failure);
    co_await settling;
}

QCoro::Task<void> VideoTransfer::settleOnDisk(int descriptor)
{
    const QString name = QFileInfo(m_partialPath).fileName();
    auto settling = onWorkerThread([descriptor, calls = m_setup.fileCalls] {
        // errno belongs to the thread that made the call, so it has to be read inside this worker
        // function. The first error is kept: a failed close does not hide a failed flush.
        int error = 0;
        if ((calls.sync ? calls.sync(descriptor) : ::fsync(descriptor)) != 0)
            error = errno;
        // The descriptor is gone after any close; an interrupted one has nothing left to report
        // once the flush went through.
        if ((calls.close ? calls.close(descriptor) : ::close(descriptor)) != 0 && error == 0 && errno != EINTR)
            error = errno;
        return error;
    });
    if (const int error = co_await settling; error != 0)
        throw Error(QStringLiteral("Could not write the partial file ") + name + QStringLiteral(": ")
                    + systemErrorText(error));
}

// Keeps the partial file's folder, so finishing is a plain rename: id "a1" with a WebM answer
// becomes "a1.webm" beside it.
QString VideoTransfer::finalPathFor(const http::HttpHeaders &headers) const
{
    return QFileInfo(m_partialPath).path() + u'/' + m_setup.record.id + u'.'
        + downloadFileExtension(headers, m_setup.defaultExtension);
}

QCoro::Task<void> VideoTransfer::publishFinalizing()
{
    // The timer stops and the running publish ends first; otherwise an older progress state could
    // be stored after the finalizing one.
    m_timer.reset();
    auto settling = awaitPublishInProgress();
    co_await settling;
    m_current = m_current.with(&DownloadItem::downloadedBytes, m_received)
                    .with(&DownloadItem::totalBytes, m_total)
                    .with(&DownloadItem::activity, DownloadActivity::finalizing)
                    .with(&DownloadItem::bytesPerSecond, 0.0);
    auto finalizing = m_setup.publish(m_current);
    co_await finalizing;
}

QCoro::Task<DownloadItem> VideoTransfer::finish()
{
    // The last chance to stop before the rename. The complete partial file stays, and the next run
    // can finish it through the 416 branch of receive().
    if (m_setup.cancel.isCancelled())
        throwCancelled(m_setup.cancel);
    // Without an answer that delivered bytes, the name the record took from the first one.
    const QString finalPath = !m_finalPath.isEmpty() ? m_finalPath
        : m_current.localFilePath                    ? *m_current.localFilePath
                                                     : finalPathFor({});
    const QString name = QFileInfo(finalPath).fileName();
    if (!QFileInfo::exists(m_partialPath))
        throw Error(QStringLiteral("The partial file of ") + name + QStringLiteral(" was removed during the download"));
    if (QFile older(finalPath); older.exists() && !older.remove()) {
        const int error = errno;
        throw Error(QStringLiteral("Could not replace the file ") + name + QStringLiteral(": ")
                    + fileErrorText(older, error));
    }
    // The system's rename, whose errno is the reason; the two files share a folder, so QFile's
    // fallback of copying across file systems has nothing to do here.
    if (std::rename(QFile::encodeName(m_partialPath).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        const int error = errno;
        throw Error(QStringLiteral("Could not move the finished download to ") + name + QStringLiteral(": ")
                    + systemErrorText(error));
    }
    // The completed state is returned, not published, so storing it is left to the caller. Where
    // the server gave no length, the bytes received serve as the total.
    co_return m_current.with(&DownloadItem::localFilePath, finalPath)
        .with(&DownloadItem::status, DownloadStatus::completed)
        .with(&DownloadItem::progress, 1.0)
        .with(&DownloadItem::downloadedBytes, m_received)
        .with(&DownloadItem::totalBytes, m_total >= 1 ? m_total : m_received)
        .with(&DownloadItem::activity, std::nullopt)
        .with(&DownloadItem::bytesPerSecond, 0.0)
        .with(&DownloadItem::errorMessage, std::nullopt);
}

QCoro::Task<void> VideoTransfer::awaitPublishInProgress()
{
    // A publish that has already ended is not examined again: its failure went to whoever waited
    // for it. One still running throws its failure here.
    if (!m_publishing || m_publishing->isDone())
        co_return;
    auto waiting = m_publishing->wait();
    co_await waiting;
}

QCoro::Task<void> VideoTransfer::settlePublishing(std::exception_ptr failure)
{
    try {
        auto settling = awaitPublishInProgress();
        co_await settling;
    } catch (...) {
        // The transfer's own failure takes precedence; a failed publish is reported only when
        // nothing failed before it.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> VideoTransfer::publishProgress()
{
    if (m_publishing && !m_publishing->isDone()) {
        // One publish at a time: a tick during one joins it and takes no sample.
        auto waiting = m_publishing->wait();
        co_await waiting;
        co_return;
    }
    const DownloadTransferSample sample = m_monitor.sample(elapsed());
    // Capped at 0.99 because the flush and rename are still ahead: 1000 of 1000 bytes shows 0.99,
    // and finish() alone sets 1.0. An unknown total shows 0.
    const double progress = m_total >= 1 ? std::clamp(double(m_received) / double(m_total), 0.0, 0.99) : 0.0;
    m_current = m_current.with(&DownloadItem::progress, progress)
                    .with(&DownloadItem::downloadedBytes, m_received)
                    .with(&DownloadItem::totalBytes, m_total)
                    .with(&DownloadItem::activity, sample.activity)
                    .with(&DownloadItem::bytesPerSecond, sample.bytesPerSecond);
    Completion<void> done;
    // Set before the publish starts, so a tick arriving during it finds it and joins. Both copies
    // share one completion, through which the result or the failure reaches all who wait.
    m_publishing = done;
    auto self = shared_from_this();
    auto publishing = [](std::shared_ptr<VideoTransfer> transfer, DownloadItem state,
                         Completion<void> done) -> QCoro::Task<> {
        try {
            auto publish = transfer->m_setup.publish(std::move(state));
            co_await publish;
            done.complete();
        } catch (...) {
            done.fail(std::current_exception());
        }
    }(self, m_current, done);
    auto waiting = done.wait();
    co_await waiting;
}

void VideoTransfer::onTick()
{
    // Looked at only while writing: before that the file may not exist yet, and after the rename
    // its name is rightly gone.
    if (m_writing && !QFileInfo::exists(m_partialPath))
        m_partialLost = true;
    auto self = shared_from_this();
    // Nothing awaits this coroutine, so it must catch everything itself; a failed tick is logged
    // and the download goes on. The transfer is a parameter, not a capture, because captures would
    // die with the temporary lambda at the first suspension.
    [](std::shared_ptr<VideoTransfer> transfer) -> QCoro::Task<> {
        try {
            auto publishing = transfer->publishProgress();
            co_await publishing;
        } catch (...) {
            kLog.warning(QStringLiteral("Could not publish transfer activity: ")
                         + describeException(std::current_exception()));
        }
    }(self);
}

} // namespace velmo::downloads
