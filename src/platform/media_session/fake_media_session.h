#pragma once

#include "platform/media_session/media_session.h"

namespace velmo::media_session {

// For tests: keeps what was published and raises requests on demand.
class FakeMediaSession final : public IMediaSession {
    Q_OBJECT

public:
    using IMediaSession::IMediaSession;

    void setNowPlaying(const std::optional<NowPlayingItem> &item) override { nowPlaying.append(item); }
    void setPlaybackState(const PlaybackState &state) override { states.append(state); }

    // Everything published, in order.
    QList<std::optional<NowPlayingItem>> nowPlaying;
    QList<PlaybackState> states;
};

} // namespace velmo::media_session
