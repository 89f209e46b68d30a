#pragma once

#include "app/core/media/download_item.h"
#include "app/core/media/media_item.h"
#include "app/core/media/smart_download_rule.h"
#include "app/core/settings/models/setting_enums.h"
#include "app/core/sources/models/media_server.h"
#include "app/features/downloads/presentation/controls/download_choice_list_model.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// What the download controls of an item's page show, worked out from the records, the rules and
// the item.
namespace velmo::downloads {

// Where the download of a movie or an episode stands, as its button shows it.
enum class DownloadButtonPhase {
    none,        // no record: download
    queued,      // pending
    waiting,     // waiting for the network
    downloading, // running: the progress ring and the activity line
    completed,
    retry, // failed or paused: download again
};
DownloadButtonPhase downloadButtonPhase(const std::optional<media::DownloadItem> &record);

// The translation key of the button's label; "" while downloading (the activity line names the
// phase). A smart download waits for Wi-Fi; a manual one for Wi-Fi while downloads are limited to
// it, else for any connection.
QString downloadButtonLabelKey(const std::optional<media::DownloadItem> &record, bool wifiOnly);

// The presets a download can take, in the order they are offered (never ask).
inline constexpr std::array kDownloadPresets{
    settings::QualityProfile::direct, settings::QualityProfile::high,    settings::QualityProfile::medium,
    settings::QualityProfile::low,    settings::QualityProfile::veryLow, settings::QualityProfile::minimal,
};

// The size of the item's file: its first media source's, or its own when it has no media source or
// that source no size; none when unknown.
std::optional<qint64> downloadSizeOf(const media::MediaItem &item);

// The rows of the quality prompt, one per preset with the preset as value: the original file with
// its size when that is at least 1 ("Original file · 1.5 KB") above its explanation, then the other
// presets by their labels.
QList<DownloadChoice> qualityPromptChoices(const media::MediaItem &item);
// The presets of the smart-download dialog: the original file, then the others by their labels.
QList<DownloadChoice> smartPresetChoices();
// The episode counts the smart-download dialog offers: 1 to 10, and after them a stored count
// above 10 that the rule store holds (up to 20), so that it is shown and kept.
QList<DownloadChoice> episodeCountChoices(std::optional<int> storedCount);

// The rule of the series on the active source: the first with the source's id, its user id and
// the series' id.
std::optional<media::SmartDownloadRule> ruleOfSeries(const QList<media::SmartDownloadRule> &rules,
                                                     const sources::MediaServer &source, const QString &seriesId);

} // namespace velmo::downloads
