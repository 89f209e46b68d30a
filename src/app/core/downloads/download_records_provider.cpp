/*
 * Chains three cells: the store is built over the loaded preferences, the record list is read from
 * the store, and the completed list is filtered from the record list.
 */
#include "app/core/downloads/download_records_provider.h"

#include "app/core/storage/shared_preferences_provider.h"

namespace velmo::downloads {

using media::DownloadItem;

namespace {

void readStoredRecordsOnce(state::Ref ref, state::StreamSink<QList<DownloadItem>> sink)
{
    const auto store = ref.watch(downloadRecordStoreProvider);
    // The lambda captures nothing and takes store and sink as parameters: a coroutine copies
    // parameters into its frame, while captures would die with the temporary lambda at the end of
    // this statement, before the listing resumes.
    [](std::shared_ptr<DownloadRecordStore> store, state::StreamSink<QList<DownloadItem>> sink) -> QCoro::Task<> {
        auto listing = store->getAllDownloads();
        auto records = co_await listing;
        sink.add(std::move(records));
    }(store, sink);
}

QCoro::Task<QList<DownloadItem>> completedRecords(state::Ref ref)
{
    auto waiting = ref.watchFuture(downloadRecordsProvider);
    QList<DownloadItem> records = co_await waiting;
    // Removing in place keeps the order of the remaining records, so the list stays newest first.
    records.removeIf([](const DownloadItem &record) { return record.status != media::DownloadStatus::completed; });
    co_return records;
}

} // namespace

const state::Provider<std::shared_ptr<DownloadRecordStore>> downloadRecordStoreProvider =
    state::provider<std::shared_ptr<DownloadRecordStore>>(
        QStringLiteral("downloadRecordStoreProvider"), [](state::Ref &ref) {
            // This does not wait for the preferences, so they must have loaded before the store is
            // first asked for.
            auto store = ref.watch(core::sharedPreferencesProvider).requireValue();
            return std::make_shared<DownloadRecordStore>(store);
        });

const state::StreamProvider<QList<DownloadItem>> downloadRecordsProvider =
    state::streamProvider<QList<DownloadItem>>(QStringLiteral("downloadRecordsProvider"), &readStoredRecordsOnce);

const state::FutureProvider<QList<DownloadItem>> completedDownloadRecordsProvider =
    state::futureProvider<QList<DownloadItem>>(QStringLiteral("completedDownloadRecordsProvider"), &completedRecords);

} // namespace velmo::downloads
