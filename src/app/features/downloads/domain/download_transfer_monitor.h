#pragma once

#include "app/core/media/download_item.h"

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace velmo::downloads {

// The phase and rate of a running transfer at one moment.
struct DownloadTransferSample {
    media::DownloadActivity activity = media::DownloadActivity::waitingForServer;
    double bytesPerSecond = 0;

    bool operator==(const DownloadTransferSample &) const = default;
};

// Tells from the bytes of one video transfer what it is doing: waiting for the server's first
// byte, receiving (with the rate since the previous sample), or waiting for data once bytes have
// stopped coming for kDataSilence. Times are durations since the transfer's stopwatch started.
class DownloadTransferMonitor {
public:
    using Duration = std::chrono::microseconds;
    static constexpr Duration kDataSilence{3'000'000};

    // A non-empty piece of the body arrived at `at`.
    void receive(qint64 bytes, Duration at);
    // The phase and the rate over the interval since the previous sample; starts the next interval.
    DownloadTransferSample sample(Duration now);

    // Bytes received by this transfer (not those that were on disk before it).
    qint64 receivedBytes() const { return m_receivedBytes; }

private:
    qint64 m_receivedBytes = 0;
    qint64 m_lastSampleBytes = 0;
    Duration m_lastSampleAt{0};
    std::optional<Duration> m_lastDataAt;
};

} // namespace velmo::downloads
