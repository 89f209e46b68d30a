#pragma once

#include "app/core/media/download_item.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo::downloads {

// A byte count in the largest unit up to TB that keeps it at 1024 or more: whole bytes, one
// decimal from KB on ("0 B", "1023 B", "1.0 KB", "1.5 MB").
QString formatDownloadBytes(qint64 bytes);

// A byte count divided by 1024 while it is 1024 or more, up to terabytes: the value and its unit
// ("B", "KB", "MB", "GB", "TB"); what both byte texts of the downloads are written from.
struct ScaledBytes {
    double value = 0;
    bool inBytes = true; // the unit is "B"
    QString unit;

    bool operator==(const ScaledBytes &) const = default;
};
ScaledBytes scaleBytes(qint64 bytes);

// One line of text as a translation key and its arguments.
struct TextLine {
    QString key;
    QStringList args;

    bool operator==(const TextLine &) const = default;
};

// The phase of a running transfer; without a phase (or while bytes arrive) the speed in Mbit/s
// with one decimal, or "download_receiving" while no speed is known.
TextLine activityLine(std::optional<media::DownloadActivity> activity, double bytesPerSecond);
// The bytes received, and of how many with the share in whole percent once a total is known;
// none while nothing is known at all.
std::optional<TextLine> bytesLine(qint64 downloadedBytes, qint64 totalBytes);

// The texts of a DownloadActivityLabel for QML, in the run's language:
//   DownloadTexts.activityLine("transferring", 1250000)   // "Receiving at 10.0 Mbps"
class DownloadTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit DownloadTexts(QObject *parent = nullptr);

    Q_INVOKABLE QString formatBytes(double bytes) const;
    // `activity` is a DownloadActivity's name, or "" for none (an unknown name counts as none).
    Q_INVOKABLE QString activityLine(const QString &activity, double bytesPerSecond) const;
    // "" where bytesLine() gives none.
    Q_INVOKABLE QString bytesLine(double downloadedBytes, double totalBytes) const;

    // The line in the run's language (the key itself without translations).
    static QString translated(const TextLine &line);
};

// The activity of that name, or none.
std::optional<media::DownloadActivity> downloadActivityFromName(const QString &name);

} // namespace velmo::downloads
