#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace velmo::media_session {

// The item the system's media controls show.
struct NowPlayingItem {
    QString id;
    QString title;
    std::optional<QString> album;
    std::optional<QString> artist;
    std::chrono::microseconds duration{0};
    std::optional<QString> artworkUrl;
    bool playable = true;

    bool operator==(const NowPlayingItem &) const = default;
};

enum class ProcessingState { idle, loading, buffering, ready, completed, error };

// What a transport control of the media controls asks for.
enum class MediaAction { skipToPrevious, rewind, play, pause, stop, fastForward, skipToNext };

struct MediaControl {
    QString label;
    MediaAction action = MediaAction::play;

    bool operator==(const MediaControl &) const = default;
};

// The playback state the media controls show. Initially idle, not playing, no controls.
struct PlaybackState {
    ProcessingState processingState = ProcessingState::idle;
    bool playing = false;
    QList<MediaControl> controls;
    std::chrono::microseconds position{0};
    std::optional<QString> errorMessage;

    bool operator==(const PlaybackState &) const = default;

    bool offers(MediaAction action) const;
};

// How the application presents itself to the media controls.
struct MediaSessionConfig {
    QString identity = QStringLiteral("Korvel Velmo");
    QString channelId;
    QString channelName;
    std::chrono::seconds fastForwardInterval{10};
    std::chrono::seconds rewindInterval{10};
};

// The system's media controls: what they show, and the requests the user makes through them.
// Requests arrive as signals on the thread that owns the session.
class IMediaSession : public QObject {
    Q_OBJECT

public:
    explicit IMediaSession(QObject *parent = nullptr) : QObject(parent) {}
    ~IMediaSession() override = default;

    // None: nothing is playing.
    virtual void setNowPlaying(const std::optional<NowPlayingItem> &item) = 0;
    virtual void setPlaybackState(const PlaybackState &state) = 0;

Q_SIGNALS:
    void playRequested();
    void pauseRequested();
    void playPauseRequested();
    void stopRequested();
    void nextRequested();
    void previousRequested();
    void seekRequested(std::chrono::microseconds offset);
    void fastForwardRequested();
    void rewindRequested();
};

} // namespace velmo::media_session

Q_DECLARE_METATYPE(velmo::media_session::NowPlayingItem)
Q_DECLARE_METATYPE(velmo::media_session::PlaybackState)
