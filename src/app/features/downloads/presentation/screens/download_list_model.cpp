/*
 * Keeps the download records as rows of a Qt list model and works out, when a role is read, the
 * texts, tones and flags a tile binds to. New data enters through setRecords, which builds the
 * next rows, has KeyedRowsUpdate bring m_rows to them and then recomputes the two summary texts.
 * The rules for status lines, label and transfer display sit in free functions, so data() and the
 * text helpers share them. Besides the record, a row stores the result of the poster check,
 * because that one touches the disk. Tile requests leave again as the requested signal.
 */
#include "app/features/downloads/presentation/screens/download_list_model.h"

#include "app/features/downloads/presentation/widgets/download_activity_label.h"

#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QVariantMap>

namespace velmo::downloads {

using media::DownloadItem;
using media::DownloadStatus;
using Tone = TileStatusLine::Tone;

namespace {

// A missing text reaches QML as "" rather than as undefined.
QString textOrEmpty(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

QString toneName(Tone tone)
{
    switch (tone) {
    case Tone::accent:
        return QStringLiteral("accent");
    case Tone::warning:
        return QStringLiteral("warning");
    // Shares the return below the switch, which also catches a value outside the enum.
    case Tone::plain:
        break;
    }
    return QStringLiteral("plain");
}

QString translated(const QString &key)
{
    return DownloadTexts::translated({key, {}});
}

bool posterFileExists(const DownloadItem &record)
{
    // The path is tested before it is dereferenced, and an empty one never reaches the disk. A
    // true result therefore implies that localImagePath is set, which the poster role relies on.
    return record.localImagePath && !record.localImagePath->isEmpty() && QFileInfo::exists(*record.localImagePath);
}

} // namespace

// The smart line can stand beside a status line. A smart download waiting for a network with
// wifiOnly false gives smart_downloads (accent), then download_waiting_wifi (plain); a manual one
// that is downloading gives an empty list.
QList<TileStatusLine> tileStatusLines(const DownloadItem &record, bool wifiOnly)
{
    QList<TileStatusLine> lines;
    if (record.isSmartDownload)
        lines.append({QStringLiteral("smart_downloads"), Tone::accent});
    // A pending record that already has an activity is being set up; showsTransfer is true for it,
    // so the phase is shown instead of the queued line.
    if (record.status == DownloadStatus::pending && !record.activity)
        lines.append({QStringLiteral("download_queued"), Tone::plain});
    if (record.status == DownloadStatus::waitingForNetwork) {
        const bool wifi = record.isSmartDownload || wifiOnly;
        lines.append(
            {wifi ? QStringLiteral("download_waiting_wifi") : QStringLiteral("download_waiting_network"), Tone::plain});
    }
    if (record.status == DownloadStatus::paused)
        lines.append({QStringLiteral("download_paused"), Tone::warning});
    if (record.status == DownloadStatus::failed)
        lines.append({QStringLiteral("download_failed"), Tone::warning});
    return lines;
}

QString tileLabel(const DownloadItem &record)
{
    QStringList parts;
    for (const auto &part : {record.seriesName, record.subtitle}) {
        if (part && !part->isEmpty())
            parts.append(*part);
    }
    // The title goes in even when empty, so the list has at least one part. With series "Show", no
    // subtitle and title "Pilot" the label is "Show, Pilot".
    parts.append(record.title);
    return parts.join(QStringLiteral(", "));
}

bool showsTransfer(const DownloadItem &record)
{
    return record.status == DownloadStatus::downloading || record.activity.has_value();
}

DownloadListModel::DownloadListModel(QObject *parent) : QAbstractListModel(parent) {}

int DownloadListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> DownloadListModel::roleNames() const
{
    // Delegates bind to these names. A role added to the enum needs an entry here as well, or QML
    // cannot reach it by name.
    return {{DownloadIdRole, "downloadId"},
            {MediaItemIdRole, "mediaItemId"},
            {TitleRole, "title"},
            {SeriesNameRole, "seriesName"},
            {SubtitleRole, "subtitle"},
            {IsSmartDownloadRole, "isSmartDownload"},
            {StatusRole, "status"},
            {ProgressRole, "progress"},
            {DownloadedBytesRole, "downloadedBytes"},
            {TotalBytesRole, "totalBytes"},
            {ActivityRole, "activity"},
            {BytesPerSecondRole, "bytesPerSecond"},
            {QualityLabelRole, "qualityLabel"},
            {LabelRole, "label"},
            {StateTextRole, "stateText"},
            {ProgressTextRole, "progressText"},
            {StatusLinesRole, "statusLines"},
            {InfoTextRole, "infoText"},
            {ShowsTransferRole, "showsTransfer"},
            {PosterUrlRole, "posterUrl"},
            {HasMediaItemRole, "hasMediaItem"}};
}

QVariant DownloadListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid, foreign and out-of-range indexes, so the row lookup below stays within
    // m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    const DownloadItem &r = row.record;
    switch (role) {
    case DownloadIdRole:
        return r.id;
    case MediaItemIdRole:
        return r.mediaItemId;
    case TitleRole:
        return r.title;
    case SeriesNameRole:
        return textOrEmpty(r.seriesName);
    case SubtitleRole:
        return textOrEmpty(r.subtitle);
    case IsSmartDownloadRole:
        return r.isSmartDownload;
    case StatusRole:
        return media::downloadStatusName(r.status);
    case ProgressRole:
        // A progress outside the range is clamped for the bar: 1.02 is read as 1.0.
        return qBound(0.0, r.progress, 1.0);
    case DownloadedBytesRole:
        // QML numbers are doubles, which hold whole byte counts exactly up to 2^53, about 9 PB.
        return double(r.downloadedBytes);
    case TotalBytesRole:
        return double(r.totalBytes);
    case ActivityRole:
        return r.activity ? media::downloadActivityName(*r.activity) : QString();
    case BytesPerSecondRole:
        return r.bytesPerSecond;
    case QualityLabelRole:
        return r.qualityLabel;
    case LabelRole:
        return tileLabel(r);
    case StateTextRole:
        return stateText(r);
    case ProgressTextRole:
        return progressText(r);
    case StatusLinesRole: {
        QVariantList lines;
        for (const auto &line : tileStatusLines(r, m_wifiOnly))
            lines.append(QVariantMap{{QStringLiteral("text"), translated(line.key)},
                                     {QStringLiteral("tone"), toneName(line.tone)}});
        return lines;
    }
    case InfoTextRole: {
        const QString subtitle = textOrEmpty(r.subtitle);
        return subtitle.isEmpty() ? r.qualityLabel : subtitle + QStringLiteral(" • ") + r.qualityLabel;
    }
    case ShowsTransferRole:
        return showsTransfer(r);
    case PosterUrlRole:
        // posterExists is true only for a record that passed posterFileExists, or equals one that
        // did, so the path can be dereferenced here.
        return row.posterExists ? QUrl::fromLocalFile(*r.localImagePath).toString() : QString();
    case HasMediaItemRole:
        return r.mediaItemJson.has_value();
    default:
        return {};
    }
}

// Joins the words of the status lines, then the completed word, then the phase. A finished smart
// download reads as the translations of smart_downloads and downloaded, with ", " between them.
QString DownloadListModel::stateText(const DownloadItem &record) const
{
    QStringList parts;
    for (const auto &line : tileStatusLines(record, m_wifiOnly))
        parts.append(translated(line.key));
    if (record.status == DownloadStatus::completed)
        parts.append(translated(QStringLiteral("downloaded")));
    if (showsTransfer(record)) {
        // The phase without its speed: the speed is the progress text's.
        parts.append(DownloadTexts::translated(activityLine(record.activity, 0)));
    }
    return parts.join(QStringLiteral(", "));
}

QString DownloadListModel::progressText(const DownloadItem &record)
{
    if (!showsTransfer(record))
        return {};
    QStringList parts;
    // The speed, only where the phase line shows it (while receiving).
    const auto withSpeed = activityLine(record.activity, record.bytesPerSecond);
    // Both lines are equal when the speed adds nothing to the phase. Appending one then would only
    // repeat what stateText already says.
    if (withSpeed != activityLine(record.activity, 0))
        parts.append(DownloadTexts::translated(withSpeed));
    if (const auto bytes = bytesLine(record.downloadedBytes, record.totalBytes))
        parts.append(DownloadTexts::translated(*bytes));
    return parts.join(QStringLiteral(", "));
}

// The steps depend on their order: poster results are taken from the old rows, the rows are then
// updated, and the count and summary signals follow once the model holds the new list.
void DownloadListModel::setRecords(const QList<DownloadItem> &records)
{
    // These pointers lead into m_rows and hold only until it changes, so the next rows must be
    // complete before apply runs.
    QHash<QString, const Row *> before;
    for (const auto &row : m_rows)
        before.insert(row.id, &row);
    QList<Row> next;
    next.reserve(records.size());
    for (const auto &record : records) {
        // An id that is new yields a null pointer, which the test below checks before comparing
        // records.
        const Row *old = before.value(record.id);
        // A record that did not change keeps what was found of its poster.
        const bool posterExists = old && old->record == record ? old->posterExists : posterFileExists(record);
        next.append(Row{record.id, record, posterExists});
    }
    const auto countBefore = m_rows.size();
    KeyedRowsUpdate::apply(*this, m_rows, next);
    // One download gone and another added leaves the count as it was, and countChanged stays
    // silent.
    if (m_rows.size() != countBefore)
        Q_EMIT countChanged();

    // A completed record of 500 bytes beside a running one of 800 gives 500.
    qint64 used = 0;
    for (const auto &record : records) {
        // Only what is complete takes its place on disk; partial files count nothing.
        if (record.status == DownloadStatus::completed)
            used += record.totalBytes;
    }
    const QString storage = formatStorageBytes(used);
    const QString count = itemCountOf(records.size());
    // Compares the finished texts, so progress of a running transfer, which changes neither,
    // raises no signal.
    if (storage != m_storageUsedText || count != m_itemCountText) {
        m_storageUsedText = storage;
        m_itemCountText = count;
        Q_EMIT summaryChanged();
    }
}

QString DownloadListModel::formatStorageBytes(qint64 bytes)
{
    // Negative sums end here too. The members start with this same text, so a first empty list
    // raises no summaryChanged.
    if (bytes <= 0)
        return QStringLiteral("0 MB");
    // One decimal in every unit, bytes too (unlike formatDownloadBytes).
    const ScaledBytes scaled = scaleBytes(bytes);
    return QString::number(scaled.value, 'f', 1) + QLatin1Char(' ') + scaled.unit;
}

QString DownloadListModel::itemCountOf(qsizetype count)
{
    // Zero takes the plural: "0 items".
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString DownloadListModel::titleOf(const QString &downloadId) const
{
    const int row = rowOf(downloadId);
    return row < 0 ? QString() : m_rows.at(row).record.title;
}

void DownloadListModel::request(Action action, const QString &downloadId)
{
    // A request for a download whose row has gone meanwhile is dropped.
    if (rowOf(downloadId) >= 0)
        Q_EMIT requested(action, downloadId);
}

void DownloadListModel::setWifiOnly(bool wifiOnly)
{
    if (wifiOnly == m_wifiOnly)
        return;
    // Stored before the signals go out, because views may read the roles again while dataChanged
    // is being delivered.
    m_wifiOnly = wifiOnly;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Other statuses give the same lines under either setting. The two roles named are the
        // ones built from tileStatusLines.
        if (m_rows.at(i).record.status == DownloadStatus::waitingForNetwork)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {StatusLinesRole, StateTextRole});
    }
}

std::optional<DownloadItem> DownloadListModel::record(const QString &downloadId) const
{
    const int row = rowOf(downloadId);
    // Hands out a copy, which stays valid when a later setRecords replaces the row.
    return row < 0 ? std::nullopt : std::optional(m_rows.at(row).record);
}

// Searches from the top and gives -1 for an unknown id. The result holds only until the next
// setRecords, which may move rows, so keep the id and ask again.
int DownloadListModel::rowOf(const QString &downloadId) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == downloadId)
            return int(i);
    }
    return -1;
}

} // namespace velmo::downloads
