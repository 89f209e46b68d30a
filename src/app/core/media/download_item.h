#pragma once

#include "app/core/settings/models/quality_profile.h"
#include "platform/time/date_time.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <type_traits>

namespace velmo::media {

// Where a download stands; stored by name.
enum class DownloadStatus {
    pending,           // queued; waits for the queue to start it
    downloading,       // a transfer was started and has not ended
    completed,         // the file at localFilePath is complete
    failed,            // the last transfer ended with an error (errorMessage)
    paused,            // stopped on request; the queue does not run it
    waitingForNetwork, // queued, but the network policy forbids transferring now
};

// The phase of a running transfer. Lives in memory only: never stored.
enum class DownloadActivity {
    preparing,        // picked by the queue; the transfer is set up, the poster fetched
    waitingForServer, // the video request is under way, no byte has come yet
    waitingForData,   // bytes came earlier, none for 3 s or more
    transferring,     // bytes are arriving (bytesPerSecond)
    finalizing,       // all bytes came; the file is closed and moved to its name
};

// "pending", "waitingForNetwork", ...
QString downloadStatusName(DownloadStatus status);
std::optional<DownloadStatus> downloadStatusFromName(const QString &name);
// "DownloadStatus.pending"
QString textForm(DownloadStatus status);
// "preparing", ...
QString downloadActivityName(DownloadActivity activity);
// "DownloadActivity.preparing"
QString textForm(DownloadActivity activity);

// The id of the download of one item from one source in one preset: the UTF-8 text
// "<source id>|<media item id>|<preset name>" in URL-safe Base64 without "=" padding, so it is
// safe as a file name. The same item in two presets gives two downloads.
QString downloadId(const QString &sourceId, const QString &mediaItemId, settings::QualityProfile preset);

// The record of one download, as the downloads store keeps it.
struct DownloadItem {
    QString id;          // downloadId(...); the record's key in the store
    QString mediaItemId; // the downloaded item's id on its source
    QString title;       // the item's name; "Untitled" when it had none
    std::optional<QString> seriesId;
    bool isSmartDownload = false; // made by a smart-download rule
    std::optional<QString> seriesName;
    std::optional<QString> subtitle;       // second line under the title
    std::optional<QString> localFilePath;  // the video file: planned name, final once completed
    std::optional<QString> localImagePath; // the poster file
    // The item's MediaItem JSON (an object of plain JSON values), the record's own copy.
    std::optional<nlohmann::ordered_json> mediaItemJson;
    DownloadStatus status = DownloadStatus::pending;
    double progress = 0;                               // 0 to 1
    qint64 downloadedBytes = 0;                        // on disk
    qint64 totalBytes = 0;                             // 0 until the server told
    std::optional<DownloadActivity> activity;          // not stored
    double bytesPerSecond = 0;                         // not stored
    QString qualityLabel = QStringLiteral("Original"); // label of the download's preset
    DateTime createdAt;                                // local time of the first queueing; lists are newest first by it
    std::optional<QString> errorMessage;

    // Throws FormatError when "id", "mediaItemId" or "title" is not a text, "createdAt" no ISO
    // 8601 text, "status" none of the six names, or any other key holds a value of the wrong
    // kind. Absent (or null) optional keys take their defaults; a record read has no activity
    // and a rate of 0.
    static DownloadItem fromJson(const nlohmann::ordered_json &json);
    // The 17 stored keys in field order, absent values as null; activity and rate are left out.
    nlohmann::ordered_json toJson() const;
    // "DownloadItem(id: ..., mediaItemId: ..., ..., errorMessage: ...)", for logs.
    QString toString() const;

    // The source id the download id carries; "" when the id does not decode.
    QString serverId() const;
    // The preset the download id names; direct when it names none or does not decode.
    settings::QualityProfile quality() const;
    // Where the transfer writes before the file is complete: localFilePath with its extension
    // replaced by ".part" (appended when the file name has none); none without localFilePath.
    std::optional<QString> partialFilePath() const;

    // A copy with one field changed; std::nullopt makes an optional field absent:
    //   record.with(&DownloadItem::status, DownloadStatus::paused).with(&DownloadItem::activity, std::nullopt)
    template <class T>
    DownloadItem with(T DownloadItem::*field, std::type_identity_t<T> value) const
    {
        DownloadItem copy = *this;
        copy.*field = std::move(value);
        return copy;
    }

    // Every field; mediaItemJson deeply (object members in any order), createdAt as a value.
    bool operator==(const DownloadItem &other) const;
};

size_t qHash(const DownloadItem &item, size_t seed = 0);

} // namespace velmo::media
