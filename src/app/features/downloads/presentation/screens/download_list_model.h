#pragma once

#include "app/core/media/download_item.h"
#include "app/shared/widgets/keyed_rows_update.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo::downloads {

// One status line of a download tile: its translation key and how it stands out.
struct TileStatusLine {
    enum class Tone { plain, accent, warning };
    QString key;
    Tone tone = Tone::plain;

    bool operator==(const TileStatusLine &) const = default;
};

// The status lines of a tile, in order: smart download, queued, waiting for Wi-Fi or for a
// network (Wi-Fi for a smart download or while downloads are limited to Wi-Fi), paused, failed.
QList<TileStatusLine> tileStatusLines(const media::DownloadItem &record, bool wifiOnly);
// The non-empty ones of series name, subtitle and title, joined by ", " ("Show, S1:E2, Pilot").
QString tileLabel(const media::DownloadItem &record);
// Whether a tile shows the progress bar and the activity label: a transfer runs or is being set up.
bool showsTransfer(const media::DownloadItem &record);

// The download records for the downloads page, in the queue's order (newest first). A new list
// is applied row by row: a changed record is a dataChanged of its row, a new one an inserted row,
// a gone one a removed row, so the tiles that stay keep their delegates, the keyboard focus and
// the scroll position while transfers run. It also sums the list up for the storage card, and
// carries what a tile asks for to the page (a delegate reaches its list's model, not the page):
//
//   onPauseRequested: ListView.view.model.request(DownloadListModel.Pause, downloadId)
class DownloadListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by DownloadsScreenModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The completed downloads' total size (formatStorageBytes) and the number of records ("3 items").
    Q_PROPERTY(QString storageUsedText READ storageUsedText NOTIFY summaryChanged)
    Q_PROPERTY(QString itemCountText READ itemCountText NOTIFY summaryChanged)

public:
    enum Role {
        DownloadIdRole = Qt::UserRole + 1,
        MediaItemIdRole,
        TitleRole,
        SeriesNameRole, // "" for none
        SubtitleRole,   // "" for none
        IsSmartDownloadRole,
        StatusRole,   // the DownloadStatus by name
        ProgressRole, // 0 to 1
        DownloadedBytesRole,
        TotalBytesRole,
        ActivityRole, // the DownloadActivity by name, "" for none
        BytesPerSecondRole,
        QualityLabelRole,
        // The tile's label (tileLabel) and the words that say where the download stands.
        LabelRole,
        StateTextRole,
        // [{ text, tone: "plain" | "accent" | "warning" }] of tileStatusLines, translated.
        StatusLinesRole,
        // The subtitle and " • " when there is one, then the preset's label.
        InfoTextRole,
        ShowsTransferRole,
        // The poster file's address when the file exists, else "".
        PosterUrlRole,
        // Resume and retry need the stored item.
        HasMediaItemRole,
    };
    Q_ENUM(Role)

    enum class Action { Play, Pause, Resume, Delete };
    Q_ENUM(Action)

    explicit DownloadListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    void setRecords(const QList<media::DownloadItem> &records);
    // The waiting lines follow the Wi-Fi-only setting.
    void setWifiOnly(bool wifiOnly);

    // The record of that download id, or none.
    std::optional<media::DownloadItem> record(const QString &downloadId) const;
    Q_INVOKABLE int rowOf(const QString &downloadId) const;
    // The title of that download, "" for none.
    Q_INVOKABLE QString titleOf(const QString &downloadId) const;

    QString storageUsedText() const { return m_storageUsedText; }
    QString itemCountText() const { return m_itemCountText; }

    // A tile asks for `action` on its download.
    Q_INVOKABLE void request(velmo::downloads::DownloadListModel::Action action, const QString &downloadId);

    // "0 MB" for nothing, else one decimal in the largest unit up to TB ("512.0 B", "2.0 GB").
    static QString formatStorageBytes(qint64 bytes);
    // "1 item", "3 items".
    static QString itemCountOf(qsizetype count);

Q_SIGNALS:
    void countChanged();
    void summaryChanged();
    void requested(velmo::downloads::DownloadListModel::Action action, const QString &downloadId);

private:
    friend struct velmo::KeyedRowsUpdate;

    struct Row {
        QString id;
        media::DownloadItem record;
        // Tested once each time the record changes, not on every read.
        bool posterExists = false;

        bool operator==(const Row &) const = default;
    };

    QString stateText(const media::DownloadItem &record) const;

    QList<Row> m_rows;
    bool m_wifiOnly = false;
    QString m_storageUsedText = formatStorageBytes(0);
    QString m_itemCountText = itemCountOf(0);
};

} // namespace velmo::downloads
