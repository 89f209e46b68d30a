#pragma once

#include "app/core/downloads/download_record_store.h"
#include "app/core/media/download_item.h"
#include "platform/state/container.h"

#include <QList>

#include <memory>

namespace velmo::downloads {

// The one downloads record store of the run, over the preference store (which start-up has
// loaded). Every reader and writer of download records goes through it, so its operations run
// one after another. Kept for the whole run.
extern const state::Provider<std::shared_ptr<DownloadRecordStore>> downloadRecordStoreProvider;

// Every download record, newest first: the download queue's list, which start-up binds to this
// cell (each change of the queue's list is a new value here). Without that binding it is the
// store's listing read once. Kept for the whole run.
extern const state::StreamProvider<QList<media::DownloadItem>> downloadRecordsProvider;

// The completed records of downloadRecordsProvider, newest first: a value changes only when a
// download completes, goes or changes once completed, not with the progress of a transfer.
extern const state::FutureProvider<QList<media::DownloadItem>> completedDownloadRecordsProvider;

} // namespace velmo::downloads
