/*
 * Narrows download records to those of one source whose files are really on disk. Status, path and
 * source id are tested first, and the remaining candidates go to a worker thread that asks the
 * file system about them. Back in the coroutine, failed checks are logged and the present records
 * are sorted.
 */
#include "app/core/catalog/offline_downloads.h"

#include "platform/logging/log_category.h"
#include "platform/result/background.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

namespace velmo::catalog {

namespace {
const LogCategory kLog{QStringLiteral("OfflineCatalog")};
} // namespace

using media::DownloadItem;

namespace {

// A candidate whose file is simply missing ends up in neither list.
struct Checked {
    QList<DownloadItem> present;
    QStringList unreadable; // download ids whose file could not be checked
};

// Dereferences localFilePath without a test, so the caller must pass records that have one.
Checked checkFiles(const QList<DownloadItem> &candidates)
{
    Checked out;
    for (const auto &record : candidates) {
        std::error_code error;
        const auto status = std::filesystem::status(QFile::encodeName(*record.localFilePath).toStdString(), error);
        // A missing file can set the error code too, but its type is then not_found, and that is
        // an ordinary absence rather than a failed check.
        if (error && status.type() != std::filesystem::file_type::not_found) {
            out.unreadable.append(record.id);
            continue;
        }
        if (std::filesystem::is_regular_file(status))
            out.present.append(record);
    }
    return out;
}

// Gives 0 for a missing item, a missing key or a value that is not a number.
qint64 numberIn(const DownloadItem &record, const char *key)
{
    if (!record.mediaItemJson || !record.mediaItemJson->is_object())
        return 0;
    const auto found = record.mediaItemJson->find(key);
    if (found == record.mediaItemJson->end() || !found->is_number())
        return 0;
    return found->get<qint64>();
}

} // namespace

QCoro::Task<QList<DownloadItem>> finishedDownloadsOf(QList<DownloadItem> records, QString sourceId)
{
    QList<DownloadItem> candidates;
    for (const auto &record : records) {
        if (record.status == media::DownloadStatus::completed && record.localFilePath && record.serverId() == sourceId)
            candidates.append(record);
    }
    std::function<Checked()> work = [candidates] { return checkFiles(candidates); };
    auto checking = onWorkerThread(std::move(work));
    Checked checked = co_await checking;
    for (const auto &id : checked.unreadable)
        kLog.warning(QStringLiteral("The file of download ") + id
                     + QStringLiteral(" could not be checked; it is left out"));
    // Numbers are compared as numbers, so episode 2 comes before episode 10. Records equal in all
    // three keys keep their incoming order.
    std::stable_sort(checked.present.begin(), checked.present.end(), [](const DownloadItem &a, const DownloadItem &b) {
        const qint64 seasonA = numberIn(a, "ParentIndexNumber"), seasonB = numberIn(b, "ParentIndexNumber");
        if (seasonA != seasonB)
            return seasonA < seasonB;
        const qint64 episodeA = numberIn(a, "IndexNumber"), episodeB = numberIn(b, "IndexNumber");
        if (episodeA != episodeB)
            return episodeA < episodeB;
        return a.title < b.title;
    });
    co_return checked.present;
}

} // namespace velmo::catalog
