#pragma once

#include "platform/media_session/media_session.h"
#include "platform/result/failure.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace velmo::media_session {

class MprisHost;

// The media controls of Linux desktops: MPRIS (org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2) over QtDBus. What is published shows
// as the player's properties, with PropertiesChanged for every change but the position; the
// player's Play, Pause, PlayPause, Stop, Next, Previous and Seek calls come out as the session's
// requests. Nothing here blocks: replies are sent from the handlers, signals are fire-and-forget.
class MprisMediaSession final : public IMediaSession {
    Q_OBJECT

public:
    static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString kServicePrefix = QStringLiteral("org.mpris.MediaPlayer2.");

    // Registers on `bus` as org.mpris.MediaPlayer2.<name>, or with ".instance<pid>" appended when
    // another process already holds that name. Fails when the bus is not connected or refuses
    // the object or the name; nothing stays registered then.
    static Result<std::unique_ptr<MprisMediaSession>> create(QDBusConnection bus, MediaSessionConfig config,
                                                             QString name = QStringLiteral("velmo"));
    ~MprisMediaSession() override;

    void setNowPlaying(const std::optional<NowPlayingItem> &item) override;
    void setPlaybackState(const PlaybackState &state) override;

    // The bus name it holds.
    const QString &serviceName() const { return m_serviceName; }

    // What the player's properties read now (for the adaptors).
    QString playbackStatus() const;
    QVariantMap metadata() const;
    const PlaybackState &playbackState() const { return m_state; }
    bool hasItem() const { return m_item.has_value(); }
    const MediaSessionConfig &config() const { return m_config; }

    // The MPRIS track id of an item: an object path made of its id's bytes in hexadecimal.
    static QString trackPath(const QString &itemId);

private:
    MprisMediaSession(QDBusConnection bus, MediaSessionConfig config);
    // The player's properties that differ between the two snapshots, by their D-Bus names.
    static QVariantMap changedProperties(const QVariantMap &before, const QVariantMap &after);
    QVariantMap playerProperties() const;
    void announce(const QVariantMap &before);

    QDBusConnection m_bus;
    MediaSessionConfig m_config;
    QString m_serviceName;
    std::unique_ptr<MprisHost> m_host;
    std::optional<NowPlayingItem> m_item;
    PlaybackState m_state;
};

} // namespace velmo::media_session
