#pragma once

#include "app/core/media/download_item.h"
#include "app/features/downloads/presentation/controls/download_choice_list_model.h"
#include "app/features/downloads/presentation/controls/download_control_texts.h"
#include "app/shared/widgets/media_item_ref.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <optional>

namespace velmo::downloads {

// The download button of a movie's or an episode's page, following the item's record live:
// download (asks for a preset, then queues it), queued or waiting (opens the downloads page),
// downloading with its progress and phase (pauses it), downloaded (opens the downloads page),
// failed or paused (asks for a preset and queues it again).
//
// The preset question goes to the page as qualityPromptRequested(); the page answers with
// choose(). Nothing is shown of a start's or a pause's outcome: the record's next state is it.
class DownloadButtonModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The page's item, a MediaItemRef.
    Q_PROPERTY(QVariant item READ itemValue WRITE setItemValue NOTIFY itemChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY recordChanged)
    // The label's translation key; "" while downloading.
    Q_PROPERTY(QString labelKey READ labelKey NOTIFY recordChanged)
    Q_PROPERTY(double progress READ progress NOTIFY recordChanged)
    // Whether the server told the size, so the progress is known.
    Q_PROPERTY(bool progressKnown READ progressKnown NOTIFY recordChanged)
    // The running transfer's phase by name ("" for none) and its rate.
    Q_PROPERTY(QString activity READ activity NOTIFY recordChanged)
    Q_PROPERTY(double bytesPerSecond READ bytesPerSecond NOTIFY recordChanged)
    // The quality prompt's rows, one per preset.
    Q_PROPERTY(velmo::downloads::DownloadChoiceListModel *qualities READ qualities CONSTANT)

public:
    enum class Phase { None, Queued, Waiting, Downloading, Completed, Retry };
    Q_ENUM(Phase)

    explicit DownloadButtonModel(QObject *parent = nullptr);

    MediaItemRef item() const { return m_item; }
    void setItem(const MediaItemRef &item);
    QVariant itemValue() const { return QVariant::fromValue(m_item); }
    void setItemValue(const QVariant &item) { setItem(item.value<MediaItemRef>()); }
    Phase phase() const;
    QString labelKey() const { return downloadButtonLabelKey(m_record, m_wifiOnly); }
    double progress() const { return m_record ? m_record->progress : 0.0; }
    bool progressKnown() const { return m_record && m_record->totalBytes >= 1; }
    QString activity() const;
    double bytesPerSecond() const { return m_record ? m_record->bytesPerSecond : 0.0; }
    DownloadChoiceListModel *qualities() { return &m_qualities; }

    // What pressing the button does in its present state.
    Q_INVOKABLE void press();
    // The prompt's answer: a row of `qualities`, or -1 for none.
    Q_INVOKABLE void choose(int row);

Q_SIGNALS:
    void itemChanged();
    void recordChanged();
    void qualityPromptRequested();
    void downloadsPageRequested();

protected:
    void start() override;

private:
    void watchRecord();
    static QCoro::Task<> startDownload(state::Container *container, media::MediaItem item,
                                       settings::QualityProfile preset);
    static QCoro::Task<> cancelDownload(state::Container *container, QString downloadId);

    MediaItemRef m_item;
    std::optional<media::DownloadItem> m_record;
    bool m_wifiOnly = false;
    DownloadChoiceListModel m_qualities{this};
    state::Subscription m_recordWatch;
};

} // namespace velmo::downloads
