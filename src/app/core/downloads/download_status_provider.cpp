/*
 * Finds the download record of a media item for the active server. The lookup waits for the server
 * details, then for the record list, and hands both to a plain search that needs no provider.
 */
#include "app/core/downloads/download_status_provider.h"

#include "app/core/downloads/download_records_provider.h"
#include "app/core/sources/media_server_providers.h"

namespace velmo::downloads {

namespace {

QCoro::Task<std::optional<media::DownloadItem>> lookUpRecord(state::Ref ref, QString mediaItemId)
{
    // Both cells are watched before the first await, so the lookup depends on the record list even
    // when the server fails and it returns early.
    auto serverWaiting = ref.watchFuture(sources::activeServerDetailsProvider);
    auto recordsWaiting = ref.watchFuture(downloadRecordsProvider);
    std::optional<sources::MediaServer> server;
    QList<media::DownloadItem> records;
    // The item's page and the player read this: a source or a list that failed shows no download.
    try {
        server = co_await serverWaiting;
    } catch (...) {
        co_return std::nullopt;
    }
    try {
        records = co_await recordsWaiting;
    } catch (...) {
        co_return std::nullopt;
    }
    if (!ref.mounted() || !server)
        co_return std::nullopt;
    co_return downloadRecordOf(records, mediaItemId, server->id);
}

} // namespace

std::optional<media::DownloadItem> downloadRecordOf(const QList<media::DownloadItem> &records,
                                                    const QString &mediaItemId, const QString &sourceId)
{
    for (const auto &record : records) {
        if (record.mediaItemId != mediaItemId)
            continue;
        const auto recordSource = record.serverId();
        // A record without a server id matches any source, and the first match wins. For source
        // s1, a record of s2 is passed over and a later one of the same item with no server id is
        // returned.
        if (recordSource.isEmpty() || recordSource == sourceId)
            return record;
    }
    return std::nullopt;
}

const state::FutureFamily<QString, std::optional<media::DownloadItem>> downloadStatusProvider =
    state::futureFamily<QString, std::optional<media::DownloadItem>>(QStringLiteral("downloadStatusProvider"),
                                                                     &lookUpRecord)
        .autoDispose();

} // namespace velmo::downloads
