/*
 * Turns byte counts, transfer phases and speeds into the short lines a download shows. The free
 * functions hold the rules: scaleBytes() feeds formatDownloadBytes(), which bytesLine() uses,
 * while activityLine() and bytesLine() give a translation key with its arguments instead of
 * finished text. DownloadTexts is the QML side: it converts QML's doubles and names, calls these
 * functions and puts each TextLine through translated().
 */
#include "app/features/downloads/presentation/widgets/download_activity_label.h"

#include "app/shared/widgets/l10n.h"

#include <array>

namespace velmo::downloads {

using media::DownloadActivity;

ScaledBytes scaleBytes(qint64 bytes)
{
    static constexpr std::array<const char *, 5> kUnits{"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    std::size_t unit = 0;
    // Stops at the last unit, so a huge count stays in TB and the index stays inside kUnits. 1536
    // becomes 1.5 in KB; a negative count never enters the loop and stays in bytes.
    while (value >= 1024 && unit < kUnits.size() - 1) {
        value /= 1024;
        ++unit;
    }
    return {value, unit == 0, QLatin1String(kUnits.at(unit))};
}

QString formatDownloadBytes(qint64 bytes)
{
    const ScaledBytes scaled = scaleBytes(bytes);
    // Plain bytes are written from the integer itself, so they carry no decimal.
    const QString number = scaled.inBytes ? QString::number(bytes) : QString::number(scaled.value, 'f', 1);
    return number + QLatin1Char(' ') + scaled.unit;
}

TextLine activityLine(std::optional<DownloadActivity> activity, double bytesPerSecond)
{
    if (activity) {
        switch (*activity) {
        case DownloadActivity::preparing:
            return {QStringLiteral("download_preparing"), {}};
        case DownloadActivity::waitingForServer:
            return {QStringLiteral("download_waiting_server"), {}};
        case DownloadActivity::waitingForData:
            return {QStringLiteral("download_waiting_data"), {}};
        case DownloadActivity::finalizing:
            return {QStringLiteral("download_finalizing"), {}};
        // Data is arriving, so the speed below tells more than the phase would.
        case DownloadActivity::transferring:
            break;
        }
    }
    if (bytesPerSecond > 0) {
        // Bytes to megabits per second: 312500 * 8 / 1'000'000 gives "2.5".
        const double megabits = bytesPerSecond * 8 / 1'000'000;
        return {QStringLiteral("download_receiving_speed"), {QString::number(megabits, 'f', 1)}};
    }
    return {QStringLiteral("download_receiving"), {}};
}

std::optional<TextLine> bytesLine(qint64 downloadedBytes, qint64 totalBytes)
{
    if (downloadedBytes <= 0 && totalBytes <= 0)
        return std::nullopt;
    if (totalBytes < 1)
        return TextLine{QStringLiteral("download_received_size"), {formatDownloadBytes(downloadedBytes)}};
    // In whole numbers, so that 29 of 100 reads 29, not the 28 a rounded real would give.
    const qint64 percent = downloadedBytes <= 0 ? 0
        : downloadedBytes >= totalBytes         ? 100
                                                : downloadedBytes * 100 / totalBytes;
    // More received than expected still reads 100 percent, while both sizes stay as given; 199 of
    // 200 reads 99.
    return TextLine{QStringLiteral("download_progress_size"),
                    {formatDownloadBytes(downloadedBytes), formatDownloadBytes(totalBytes), QString::number(percent)}};
}

std::optional<DownloadActivity> downloadActivityFromName(const QString &name)
{
    // Compares with the names downloadActivityName() gives, so they are spelled in one place; an
    // activity left out of this list would count as none.
    for (const auto activity :
         {DownloadActivity::preparing, DownloadActivity::waitingForServer, DownloadActivity::waitingForData,
          DownloadActivity::transferring, DownloadActivity::finalizing}) {
        if (media::downloadActivityName(activity) == name)
            return activity;
    }
    return std::nullopt;
}

DownloadTexts::DownloadTexts(QObject *parent) : QObject(parent) {}

QString DownloadTexts::translated(const TextLine &line)
{
    const auto translator = L10n::translator();
    return translator ? translator->tr(line.key, line.args) : line.key;
}

QString DownloadTexts::formatBytes(double bytes) const
{
    return formatDownloadBytes(qint64(bytes));
}

QString DownloadTexts::activityLine(const QString &activity, double bytesPerSecond) const
{
    return translated(downloads::activityLine(downloadActivityFromName(activity), bytesPerSecond));
}

QString DownloadTexts::bytesLine(double downloadedBytes, double totalBytes) const
{
    const auto line = downloads::bytesLine(qint64(downloadedBytes), qint64(totalBytes));
    return line ? translated(*line) : QString();
}

} // namespace velmo::downloads
