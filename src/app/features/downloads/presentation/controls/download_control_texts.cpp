/*
 * Works out what the download controls show, as plain functions that keep no state.
 * downloadButtonPhase() reduces a record to a phase, and the label key is chosen from that phase.
 * The choice functions build rows whose value is the number a model later reads back from the
 * picked row, so text and order can change without touching that reading.
 */
#include "app/features/downloads/presentation/controls/download_control_texts.h"

#include "app/core/settings/models/quality_profile.h"
#include "app/features/downloads/presentation/widgets/download_activity_label.h"

namespace velmo::downloads {

using media::DownloadStatus;
using settings::QualityProfile;

namespace {

QString textOf(const QString &key)
{
    return DownloadTexts::translated({key, {}});
}

} // namespace

DownloadButtonPhase downloadButtonPhase(const std::optional<media::DownloadItem> &record)
{
    if (!record)
        return DownloadButtonPhase::none;
    switch (record->status) {
    case DownloadStatus::pending:
        return DownloadButtonPhase::queued;
    case DownloadStatus::waitingForNetwork:
        return DownloadButtonPhase::waiting;
    case DownloadStatus::downloading:
        return DownloadButtonPhase::downloading;
    case DownloadStatus::completed:
        return DownloadButtonPhase::completed;
    // Both statuses share the return after the switch, which also gives the function a result for
    // a status outside the enum.
    case DownloadStatus::failed:
    case DownloadStatus::paused:
        break;
    }
    return DownloadButtonPhase::retry;
}

QString downloadButtonLabelKey(const std::optional<media::DownloadItem> &record, bool wifiOnly)
{
    switch (downloadButtonPhase(record)) {
    case DownloadButtonPhase::none:
        return QStringLiteral("download");
    case DownloadButtonPhase::queued:
        return QStringLiteral("download_queued");
    case DownloadButtonPhase::waiting:
        // The waiting phase implies a record, so it can be dereferenced. A smart download names
        // Wi-Fi even when wifiOnly is false.
        return record->isSmartDownload || wifiOnly ? QStringLiteral("download_waiting_wifi")
                                                   : QStringLiteral("download_waiting_network");
    case DownloadButtonPhase::downloading:
        return {};
    case DownloadButtonPhase::completed:
        return QStringLiteral("downloaded");
    case DownloadButtonPhase::retry:
        break;
    }
    return QStringLiteral("download_retry");
}

std::optional<qint64> downloadSizeOf(const media::MediaItem &item)
{
    // Only the first source counts: when it has no size, a second source's size is not looked at
    // and the item's own is returned, which may be empty too.
    if (item.mediaSources && !item.mediaSources->isEmpty() && item.mediaSources->first().size)
        return item.mediaSources->first().size;
    return item.size;
}

QList<DownloadChoice> qualityPromptChoices(const media::MediaItem &item)
{
    QList<DownloadChoice> rows;
    for (const auto preset : kDownloadPresets) {
        DownloadChoice row{int(preset), settings::label(preset), {}, QStringLiteral("hd")};
        // The original file replaces the preset's label, detail and icon set above; the other
        // presets keep an empty detail.
        if (preset == QualityProfile::direct) {
            row.text = textOf(QStringLiteral("quality_direct"));
            const auto size = downloadSizeOf(item);
            // An unknown size or one of 0 leaves the text without a size.
            if (size && *size >= 1)
                row.text += QStringLiteral(" · ") + formatDownloadBytes(*size);
            row.detail = textOf(QStringLiteral("quality_direct_sub"));
            row.glyph = QStringLiteral("high_quality");
        }
        rows.append(row);
    }
    return rows;
}

QList<DownloadChoice> smartPresetChoices()
{
    QList<DownloadChoice> rows;
    for (const auto preset : kDownloadPresets) {
        rows.append(
            {int(preset),
             preset == QualityProfile::direct ? textOf(QStringLiteral("quality_direct")) : settings::label(preset),
             {},
             {}});
    }
    return rows;
}

QList<DownloadChoice> episodeCountChoices(std::optional<int> storedCount)
{
    constexpr int kOffered = 10;
    QList<DownloadChoice> rows;
    for (int count = 1; count <= kOffered; ++count)
        rows.append({count, QString::number(count), {}, {}});
    // A stored 15 becomes an eleventh row, while a stored 5 is already among the first ten and
    // would otherwise appear twice. A count above kMaxEpisodes gets no row, so looking it up gives
    // -1.
    if (storedCount && *storedCount > kOffered && *storedCount <= media::SmartDownloadRule::kMaxEpisodes)
        rows.append({*storedCount, QString::number(*storedCount), {}, {}});
    return rows;
}

std::optional<media::SmartDownloadRule> ruleOfSeries(const QList<media::SmartDownloadRule> &rules,
                                                     const sources::MediaServer &source, const QString &seriesId)
{
    for (const auto &rule : rules) {
        // All three must match, because the same series id may occur with another server or user.
        // The caller gets a copy, not a reference into the list.
        if (rule.serverId == source.id && rule.userId == source.userId && rule.seriesId == seriesId)
            return rule;
    }
    return std::nullopt;
}

} // namespace velmo::downloads
