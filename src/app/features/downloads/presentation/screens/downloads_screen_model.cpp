/*
 * Connects the downloads page to the download queue. start() watches the settings and the queue's
 * records, and what arrives goes into m_records, m_status and m_errorText. User actions run the
 * other way: a tile's request comes back through m_records and is turned into a call on the
 * queue's controller or a push of the player, and the resulting change returns through the watched
 * records. The coroutines may outlast the page, so they check a QPointer after a wait before
 * touching members. The actions do nothing without a container.
 */
#include "app/features/downloads/presentation/screens/downloads_screen_model.h"

#include "app/core/media/media_item.h"
#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/features/downloads/presentation/providers/download_providers.h"
#include "app/features/downloads/presentation/widgets/download_activity_label.h"
#include "platform/logging/log_category.h"
#include "platform/router/route_extra.h"
#include "platform/security/redactor.h"

#include <QPointer>

#include <memory>

namespace velmo::downloads {

using media::DownloadItem;
using media::DownloadStatus;

namespace {

const LogCategory kLog{QStringLiteral("Downloads")};

using RecordsValue = state::AsyncValue<QList<DownloadItem>>;

} // namespace

// m_records is a member as well as a QObject child. Members are destroyed before the QObject base
// deletes its children, so it has left the child list by then.
DownloadsScreenModel::DownloadsScreenModel(QObject *parent) : state::ViewModel(parent), m_records(this)
{
    connect(&m_records, &DownloadListModel::requested, this, &DownloadsScreenModel::onTileRequest);
}

void DownloadsScreenModel::onTileRequest(DownloadListModel::Action action, const QString &downloadId)
{
    switch (action) {
    case DownloadListModel::Action::Play:
        play(downloadId);
        break;
    case DownloadListModel::Action::Pause:
        pause(downloadId);
        break;
    case DownloadListModel::Action::Resume:
        resumeOrRetry(downloadId);
        break;
    case DownloadListModel::Action::Delete:
        // Nothing is deleted yet: the page is told of the wish, and the deletion happens when
        // deleteDownload is called.
        Q_EMIT deleteRequested(downloadId);
        break;
    }
}

void DownloadsScreenModel::start()
{
    watch(settings::settingsProvider,
          [this](const settings::SettingsState &state) { m_records.setWifiOnly(state.downloadsWifiOnly); });
    watch(downloadsControllerProvider, [this](const RecordsValue &value) {
        // A reload keeps the list on screen until the new one is there.
        if (value.hasValue()) {
            // Tested ahead of the error, so a value that carries both a list and an error shows
            // the list.
            showRecords(*value.value());
            return;
        }
        if (value.isError()) {
            m_status = Status::Failed;
            // The page receives the redacted form of the message.
            m_errorText = QStringLiteral("Error: ") + security::redact(value.error()->message());
        } else {
            m_status = Status::Loading;
            m_errorText.clear();
        }
        Q_EMIT contentChanged();
    });
}

void DownloadsScreenModel::showRecords(const QList<DownloadItem> &records)
{
    // The rows are filled before the status turns Ready, so whoever handles contentChanged finds
    // them in place. Later lists return early, as the model's own signals report their changes.
    m_records.setRecords(records);
    if (m_status == Status::Ready)
        return;
    m_status = Status::Ready;
    m_errorText.clear();
    Q_EMIT contentChanged();
}

void DownloadsScreenModel::resume()
{
    if (!container())
        return;
    // The task is not awaited; it starts with the call and goes on without the page.
    container()->read(downloadsControllerProvider.notifier())->resumeDownloads();
}

void DownloadsScreenModel::pullToRefresh()
{
    // A second pull during a running one is ignored. This works because refreshByPull sets the
    // flag before its first wait.
    if (!container() || m_pullRefreshing)
        return;
    refreshByPull();
}

QCoro::Task<> DownloadsScreenModel::refreshByPull()
{
    QPointer<DownloadsScreenModel> self(this);
    m_pullRefreshing = true;
    Q_EMIT pullRefreshingChanged();
    // Held for the wait: the queue outlives the page anyway.
    const auto controller = container()->read(downloadsControllerProvider.notifier());
    // A failure is caught so that the lines after the wait still run. Otherwise m_pullRefreshing
    // would stay true and block later pulls.
    try {
        auto resuming = controller->resumeDownloads();
        co_await resuming;
    } catch (...) {
        kLog.warning(QStringLiteral("Refresh failed: ") + describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    m_pullRefreshing = false;
    Q_EMIT pullRefreshingChanged();
}

void DownloadsScreenModel::play(const QString &downloadId)
{
    const auto record = m_records.record(downloadId);
    // Looks at the record as it is now, since its status may have changed after the tile sent the
    // request.
    if (!container() || !record || record->status != DownloadStatus::completed)
        return;
    playAndRefresh(*record);
}

// Takes the record by value: the copy lives in the coroutine's frame while the player is open,
// whatever happens to the row.
QCoro::Task<> DownloadsScreenModel::playAndRefresh(DownloadItem record)
{
    QPointer<DownloadsScreenModel> self(this);
    state::Container *c = container();
    router::ExtraMap extra;
    // The path is passed only when the record has one, while the record itself goes along in
    // either case, as a shared read-only copy.
    if (record.localFilePath)
        extra.insert(QStringLiteral("offlinePath"), *record.localFilePath);
    extra.insert(QStringLiteral("offlineDownload"), std::make_shared<const DownloadItem>(record));
    // Held for the wait: the page's closing is reported by the router that made it.
    const auto router = c->read(core::routerProvider);
    auto playing = router->push(core::routes::playerOf(record.mediaItemId), std::any(extra));
    co_await playing;
    // Only while the page and the tile are still there.
    if (!self || m_records.rowOf(record.id) < 0)
        co_return;
    // Sent ahead of the refresh, so that its handlers need not wait for the refresh to end.
    Q_EMIT playerClosed(record.id);
    const auto controller = c->read(downloadsControllerProvider.notifier());
    auto refreshing = controller->refreshDownloads();
    co_await refreshing;
}

void DownloadsScreenModel::pause(const QString &downloadId)
{
    if (!container())
        return;
    // Pausing is the queue's cancelDownload, which keeps the record. The new status reaches the
    // tile through the watched list.
    container()->read(downloadsControllerProvider.notifier())->cancelDownload(downloadId);
}

void DownloadsScreenModel::deleteDownload(const QString &downloadId)
{
    if (!container())
        return;
    container()->read(downloadsControllerProvider.notifier())->deleteDownload(downloadId);
}

// Resume and retry take the same path, because startDownload takes up a paused or failed record
// again.
void DownloadsScreenModel::resumeOrRetry(const QString &downloadId)
{
    const auto record = m_records.record(downloadId);
    if (!container() || !record)
        return;
    requeue(*record);
}

QCoro::Task<> DownloadsScreenModel::requeue(DownloadItem record)
{
    QPointer<DownloadsScreenModel> self(this);
    // Collects both kinds of failure, the error returned by startDownload and an exception thrown
    // on the way. Empty means the download was queued.
    QString failure;
    try {
        if (!record.mediaItemJson)
            throw FormatError(QStringLiteral("The download keeps no item"));
        const media::MediaItem item = media::MediaItem::fromJson(*record.mediaItemJson);
        const auto controller = container()->read(downloadsControllerProvider.notifier());
        // Passes on the record's own quality and smart flag, so a smart download stays one. The
        // last argument is left at its default, which also runs the queue.
        auto starting = controller->startDownload(item, record.quality(), record.isSmartDownload);
        const auto started = co_await starting;
        if (!started)
            failure = started.error().message();
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (failure.isEmpty())
        co_return;
    // The log gets the id and the cause even when the page has closed. The user gets a general
    // text, and only while the tile is still listed.
    kLog.warning(QStringLiteral("Could not queue ") + record.id + QStringLiteral(" again: ") + failure);
    if (self && m_records.rowOf(record.id) >= 0)
        Q_EMIT actionFailed(DownloadTexts::translated({QStringLiteral("smart_downloads_error"), {}}));
}

} // namespace velmo::downloads
