#include "app/core/downloads/download_status_provider.h"

#include "app/core/downloads/download_record_store.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/shared_preferences_provider.h"

namespace velmo::downloads {

namespace {

QCoro::Task<std::optional<media::DownloadItem>> lookUpRecord(state::Ref ref, QString mediaItemId)
{
    auto serverWaiting = ref.watchFuture(sources::activeServerDetailsProvider);
    const auto server = co_await serverWaiting;
    if (!ref.mounted() || !server)
        co_return std::nullopt;
    auto storeWaiting = ref.watchFuture(core::sharedPreferencesProvider);
    auto store = co_await storeWaiting;
    if (!ref.mounted())
        co_return std::nullopt;
    const auto records = std::make_shared<DownloadRecordStore>(std::move(store));
    auto listing = records->getAllDownloads();
    const auto all = co_await listing;
    co_return downloadRecordOf(all, mediaItemId, server->id);
}

} // namespace

std::optional<media::DownloadItem> downloadRecordOf(const QList<media::DownloadItem> &records,
                                                   const QString &mediaItemId, const QString &sourceId)
{
    for (const auto &record : records) {
        if (record.mediaItemId != mediaItemId)
            continue;
        const auto recordSource = record.serverId();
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
