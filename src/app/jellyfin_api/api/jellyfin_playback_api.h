#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace velmo::jellyfin {

// Playback reports: start, progress and stop. The answers are not read.
class JellyfinPlaybackApi {
public:
    explicit JellyfinPlaybackApi(std::shared_ptr<JellyfinConnection> connection) : m_connection(std::move(connection))
    {}

    // POST /Sessions/Playing {"ItemId", "PlayMethod": "DirectPlay", "CanSeek": true}.
    QCoro::Task<void> start(QString itemId) const;
    // POST /Sessions/Playing/Progress {"ItemId", "PositionTicks", "IsPaused", "IsMuted": false, "PlayMethod"}.
    QCoro::Task<void> progress(QString itemId, std::chrono::microseconds position, bool isPaused) const;
    // POST /Sessions/Playing/Stopped {"ItemId", "PositionTicks"}.
    QCoro::Task<void> stopped(QString itemId, std::chrono::microseconds position) const;

    // Whole milliseconds in ticks of 100 ns: 1,234,999 µs → 12,340,000.
    static qint64 ticks(std::chrono::microseconds position);

private:
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
