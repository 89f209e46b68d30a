#pragma once

#include "app/core/media/download_item.h"
#include "app/features/downloads/domain/download_transfer_monitor.h"
#include "platform/http/cancel_token.h"
#include "platform/http/http_client.h"
#include "platform/result/completion.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmo::downloads {

// The extension of a finished video: the file name's of "Content-Disposition" (letters and
// digits only, in lower case), else by "Content-Type" ("mkv", "webm", "mov", "avi"), else
// `defaultExtension`.
QString downloadFileExtension(const http::HttpHeaders &headers, const QString &defaultExtension);

// Throws the cancellation error of a transfer stopped through `cancel`, with its reason.
[[noreturn]] void throwCancelled(const http::CancelToken &cancel);

// The calls that settle the partial file once its last byte is written: its flush to the device
// and its close. A network or FUSE file system, or a quota, may refuse the written bytes only
// there. Empty: the system's fsync and close; tests put failing ones in.
struct PartialFileCalls {
    std::function<int(int descriptor)> sync;
    std::function<int(int descriptor)> close;
};

// One transfer of a download's video into its partial file, resuming with a byte range when part
// of the file is on disk, then moved to its final name. Publishes the record's state (phase,
// rate, progress) when it starts, at the first data, every second and when all bytes came; at
// most one publish runs at a time and the byte loop waits for the first-data and final ones.
//
// Ends with the completed record, or throws: http::HttpError for the server and the connection
// (its cancellation error once the handle is cancelled), velmo::Error for the files. The partial
// file stays on disk after every failure, so a later transfer resumes it.
class VideoTransfer : public std::enable_shared_from_this<VideoTransfer> {
public:
    using Publish = std::function<QCoro::Task<void>(media::DownloadItem record)>;

    struct Setup {
        http::HttpClient *client = nullptr; // outlives the transfer
        std::shared_ptr<Clock> clock;
        http::CancelToken cancel;
        QString address;
        QString defaultExtension;
        media::DownloadItem record; // with localFilePath set: the partial file sits beside it
        Publish publish;
        PartialFileCalls fileCalls;
    };

    static constexpr std::chrono::seconds kPublishInterval{1};

    explicit VideoTransfer(Setup setup);
    QCoro::Task<media::DownloadItem> run();

private:
    QCoro::Task<media::DownloadItem> receive();
    QCoro::Task<void> writeToPartialFile(http::HttpStream stream, bool append);
    // Flushes and closes the partial file, off the UI thread (a flush may wait for the device);
    // throws with the system's reason when either fails.
    QCoro::Task<void> settleOnDisk(int descriptor);
    QCoro::Task<media::DownloadItem> finish();
    // Beside the partial file: the record's id and the extension the answer's headers give.
    QString finalPathFor(const http::HttpHeaders &headers) const;
    // The state once every byte is on disk.
    QCoro::Task<void> publishFinalizing();

    QCoro::Task<void> publishProgress();
    QCoro::Task<void> awaitPublishInProgress();
    // Waits for the publish in progress, then throws `failure`, or else the publish's own failure.
    QCoro::Task<void> settlePublishing(std::exception_ptr failure);
    void onTick();
    DownloadTransferMonitor::Duration elapsed() const;

    Setup m_setup;
    QString m_partialPath;
    qint64 m_received = 0;
    qint64 m_total = 0;
    media::DownloadItem m_current;
    DownloadTransferMonitor m_monitor;
    std::chrono::milliseconds m_startedAt{0};
    std::optional<Completion<void>> m_publishing;
    std::unique_ptr<TimerHandle> m_timer;
    bool m_writing = false;
    bool m_partialLost = false;
    // Named by the answer that delivered the last bytes; empty when none did.
    QString m_finalPath;
};

} // namespace velmo::downloads
