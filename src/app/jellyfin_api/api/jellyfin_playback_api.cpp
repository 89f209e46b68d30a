/*
 * Tells the server about playback by posting small JSON objects. The public methods are plain
 * functions that build the body at once and return the task of one shared coroutine, which does
 * the sending.
 */
#include "app/jellyfin_api/api/jellyfin_playback_api.h"

namespace velmo::jellyfin {

namespace {
// Takes everything by value, so connection, path and body live in the coroutine's frame until the
// request ends. Any JSON shape is accepted and the answer is taken as bytes, since nothing reads
// it.
QCoro::Task<void> report(std::shared_ptr<JellyfinConnection> connection, QString path, nlohmann::ordered_json body)
{
    co_await connection->request(path, std::move(body), "POST", std::nullopt, http::JsonShape::Any,
                                 http::ResponseType::Bytes);
}
} // namespace

qint64 JellyfinPlaybackApi::ticks(std::chrono::microseconds position)
{
    // Dividing first drops the part below a millisecond: 1,999 µs gives 1 ms and so 10,000 ticks,
    // where multiplying by 10 would give 19,990.
    return position.count() / 1000 * 10'000;
}

QCoro::Task<void> JellyfinPlaybackApi::start(QString itemId) const
{
    nlohmann::ordered_json body;
    body["ItemId"] = itemId.toStdString();
    body["PlayMethod"] = "DirectPlay";
    body["CanSeek"] = true;
    return report(m_connection, QStringLiteral("/Sessions/Playing"), std::move(body));
}

QCoro::Task<void> JellyfinPlaybackApi::progress(QString itemId, std::chrono::microseconds position, bool isPaused) const
{
    nlohmann::ordered_json body;
    body["ItemId"] = itemId.toStdString();
    body["PositionTicks"] = ticks(position);
    body["IsPaused"] = isPaused;
    body["IsMuted"] = false;
    body["PlayMethod"] = "DirectPlay";
    return report(m_connection, QStringLiteral("/Sessions/Playing/Progress"), std::move(body));
}

QCoro::Task<void> JellyfinPlaybackApi::stopped(QString itemId, std::chrono::microseconds position) const
{
    nlohmann::ordered_json body;
    body["ItemId"] = itemId.toStdString();
    body["PositionTicks"] = ticks(position);
    return report(m_connection, QStringLiteral("/Sessions/Playing/Stopped"), std::move(body));
}

} // namespace velmo::jellyfin
