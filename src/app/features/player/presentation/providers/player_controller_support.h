#pragma once

// What the parts of PlayerController share: the includes, its log category and the small
// rules on streams, tracks and segment times. Only for player_controller*.cpp.

#include "app/features/player/presentation/providers/player_controller.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/settings/settings_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/sources/user_repository.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/features/player/data/playback_preferences_service_provider.h"
#include "app/features/player/domain/playback/audio_stream_choice.h"
#include "app/features/player/domain/playback/engine_track_ids.h"
#include "app/features/player/domain/playback/stream_address_rules.h"
#include "app/features/player/presentation/providers/player_refresh_targets.h"
#include "platform/logging/log_category.h"
#include "platform/security/redactor.h"

#include <QObject>

#include <algorithm>
#include <cmath>

namespace velmo::player {

using media::MediaItem;
using media::MediaStream;
using settings::QualityProfile;
using namespace std::chrono_literals;

namespace detail {

inline const LogCategory kLog{QStringLiteral("PlayerController")};

// A message for the screen: whatever it quotes, never a secret.
inline QString shown(const QString &text)
{
    return security::redact(text);
}

inline QString displayName(const std::optional<MediaStream> &stream)
{
    if (stream && stream->displayTitle)
        return *stream->displayTitle;
    if (stream && stream->language)
        return stream->language->toUpper();
    return QStringLiteral("Desconocido");
}

inline std::optional<MediaStream> streamWithIndex(const QList<MediaStream> &streams, std::optional<qint64> index)
{
    for (const auto &stream : streams)
        if (stream.index == index)
            return stream;
    return std::nullopt;
}

inline bool hasTrack(const QList<EngineTrack> &tracks, const QString &id)
{
    return std::any_of(tracks.begin(), tracks.end(), [&](const EngineTrack &t) { return t.id == id; });
}

inline EngineTrack offTrack()
{
    return EngineTrack{QStringLiteral("no"), QStringLiteral("None"), std::nullopt, QStringLiteral("unknown"),
                       std::nullopt};
}

inline EngineTrack trackRequest(const QString &id, const QString &type, std::optional<qint64> index)
{
    return EngineTrack{id, std::nullopt, std::nullopt, type, index ? std::optional<int>(int(*index)) : std::nullopt};
}

inline QString indexText(std::optional<qint64> index)
{
    return index ? QString::number(*index) : QStringLiteral("null");
}

inline qint64 wholeSeconds(std::chrono::microseconds position)
{
    return position.count() / 1'000'000;
}

// The segment rules' time of a position: its whole milliseconds, in seconds.
inline double segmentTime(std::chrono::microseconds position)
{
    return double(position.count() / 1000) / 1000.0;
}

inline std::chrono::microseconds fromSegmentSeconds(double seconds)
{
    return std::chrono::microseconds(qint64(std::trunc(seconds * 1000.0)) * 1000);
}

struct CoveringSegment {
    QString kind;
    media::SkippableSegment segment;
};

inline std::optional<CoveringSegment> segmentCovering(const media::IntroTimestamps &timestamps, double t)
{
    for (const auto &[kind, segment] : timestamps.segments) {
        if (segment.valid && segment.start <= t && t < segment.end)
            return CoveringSegment{kind, segment};
    }
    return std::nullopt;
}

// The item's own media source with the negotiated id, when it lists streams; else the
// negotiated source's streams.
inline QList<MediaStream> streamListFor(const MediaItem &item, const media::MediaSource &negotiated)
{
    if (item.mediaSources) {
        for (const auto &own : *item.mediaSources) {
            if (own.id == negotiated.id && own.mediaStreams && !own.mediaStreams->isEmpty())
                return *own.mediaStreams;
        }
    }
    return negotiated.mediaStreams.value_or(QList<MediaStream>{});
}

inline QList<MediaStream> streamsFromEngine(const QList<EngineTrack> &tracks, bool audio)
{
    QList<MediaStream> out;
    for (qsizetype p = 0; p < tracks.size(); ++p) {
        const auto &track = tracks[p];
        bool numeric = false;
        const qint64 id = track.id.toLongLong(&numeric);
        MediaStream stream;
        stream.index = numeric ? id : qint64(p + 1);
        stream.language = track.language;
        stream.type = audio ? QStringLiteral("Audio") : QStringLiteral("Subtitle");
        if (track.title && !track.title->isEmpty())
            stream.displayTitle = *track.title;
        else if (track.language)
            stream.displayTitle = track.language->toUpper();
        else
            stream.displayTitle =
                (audio ? QStringLiteral("Audio ") : QStringLiteral("Subtítulo ")) + QString::number(*stream.index);
        out.append(stream);
    }
    return out;
}

// The handler could not open the address: the player closes with the handler's own message.
class LoadFailure final : public Error {
public:
    using Error::Error;
};

// Engine requests made from listeners are not waited for; their failures are the engine's to log.
inline QCoro::Task<void> request(QCoro::Task<Result<void>> task)
{
    co_await std::move(task);
}

inline QCoro::Task<void> fetchTimestamps(std::weak_ptr<PlayerController> weak,
                                         std::shared_ptr<catalog::IMediaRepository> repository, QString itemId)
{
    const auto answer = co_await repository->getIntroTimestamps(itemId);
    auto self = weak.lock();
    if (!answer || !self || !self->mounted())
        co_return;
    // An answer for an item that is no longer played is dropped.
    const auto &now = self->state();
    if (!now.currentItem || now.currentItem->id != itemId)
        co_return;
    self->setState(now.with(&PlayerState::currentTimestamps, *answer));
}

} // namespace detail

} // namespace velmo::player
