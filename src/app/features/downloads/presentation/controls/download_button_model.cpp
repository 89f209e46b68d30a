/*
 * Follows the stored download of one item and offers the matching action. Setting an item or
 * starting the model leads to watchRecord(), which keeps one subscription at a time and copies
 * what it delivers into m_record. The getters work from that copy, and recordChanged makes the
 * page read them again. press() either signals the page or cancels the transfer, and choose()
 * starts a download once the page has asked for a preset.
 */
#include "app/features/downloads/presentation/controls/download_button_model.h"

#include "app/core/downloads/download_status_provider.h"
#include "app/features/downloads/presentation/providers/download_environment_providers.h"
#include "app/features/downloads/presentation/providers/download_providers.h"

namespace velmo::downloads {

using RecordValue = state::AsyncValue<std::optional<media::DownloadItem>>;

DownloadButtonModel::DownloadButtonModel(QObject *parent) : state::ViewModel(parent) {}

void DownloadButtonModel::setItem(const MediaItemRef &item)
{
    if (item == m_item)
        return;
    m_item = item;
    m_qualities.setRows(item.valid() ? qualityPromptChoices(item.item()) : QList<DownloadChoice>());
    Q_EMIT itemChanged();
    // Without a container there is nothing to listen through; start() then subscribes for the item
    // set here.
    if (container())
        watchRecord();
}

void DownloadButtonModel::start()
{
    // The waiting label depends on this setting as well, and labelKey is notified by
    // recordChanged.
    watch(downloadsWifiOnlyProvider, [this](const bool &wifiOnly) {
        m_wifiOnly = wifiOnly;
        Q_EMIT recordChanged();
    });
    watchRecord();
}

void DownloadButtonModel::watchRecord()
{
    // The old subscription goes first so that it can no longer write the previous item's record;
    // clearing the record keeps that item's state off the button.
    m_recordWatch.reset();
    m_record.reset();
    if (m_item.valid()) {
        // While the list loads, or when it failed, the item counts as not downloaded.
        m_recordWatch = container()->listen(
            downloadStatusProvider(m_item.id()),
            [this](const RecordValue &v) {
                const auto *record = v.isError() ? nullptr : v.value();
                // Two kinds of absence end as nullopt: a null pointer for no value, and an empty
                // optional for no record.
                m_record = record ? *record : std::nullopt;
                Q_EMIT recordChanged();
            },
            true);
    }
    // Also reports the cleared record when the item is not valid and no listener was made.
    Q_EMIT recordChanged();
}

DownloadButtonModel::Phase DownloadButtonModel::phase() const
{
    switch (downloadButtonPhase(m_record)) {
    case DownloadButtonPhase::none:
        return Phase::None;
    case DownloadButtonPhase::queued:
        return Phase::Queued;
    case DownloadButtonPhase::waiting:
        return Phase::Waiting;
    case DownloadButtonPhase::downloading:
        return Phase::Downloading;
    case DownloadButtonPhase::completed:
        return Phase::Completed;
    case DownloadButtonPhase::retry:
        break;
    }
    return Phase::Retry;
}

QString DownloadButtonModel::activity() const
{
    return m_record && m_record->activity ? media::downloadActivityName(*m_record->activity) : QString();
}

void DownloadButtonModel::press()
{
    if (!container() || !m_item.valid())
        return;
    switch (phase()) {
    case Phase::None:
    case Phase::Retry:
        Q_EMIT qualityPromptRequested();
        break;
    case Phase::Queued:
    case Phase::Waiting:
    case Phase::Completed:
        Q_EMIT downloadsPageRequested();
        break;
    case Phase::Downloading:
        // This phase only comes from a record, so m_record holds a value here.
        cancelDownload(container(), m_record->id);
        break;
    }
}

void DownloadButtonModel::choose(int row)
{
    if (!container() || !m_item.valid() || row < 0 || row >= m_qualities.count())
        return;
    // The row's value is the preset as an int: row 1 holds int(high), which the cast turns back
    // into high.
    const auto preset = static_cast<settings::QualityProfile>(m_qualities.rows().at(row).value);
    startDownload(container(), m_item.item(), preset);
}

// Static and with the item taken by value, so nothing after the co_await reads the model.
QCoro::Task<> DownloadButtonModel::startDownload(state::Container *container, media::MediaItem item,
                                                 settings::QualityProfile preset)
{
    auto controller = container->read(downloadsControllerProvider.notifier());
    // Its outcome is the record's next state; a failure to queue leaves the button as it was.
    auto starting = controller->startDownload(std::move(item), preset);
    co_await starting;
}

QCoro::Task<> DownloadButtonModel::cancelDownload(state::Container *container, QString downloadId)
{
    auto controller = container->read(downloadsControllerProvider.notifier());
    auto cancelling = controller->cancelDownload(std::move(downloadId));
    co_await cancelling;
}

} // namespace velmo::downloads
