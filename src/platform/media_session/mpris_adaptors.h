/*
 * Presents a media session on D-Bus through two adaptors, one for each MPRIS interface, both
 * children of a host object. Property reads go from adaptor through host to session, so no
 * playback state is kept here, while player calls travel the same way and come out as the
 * session's signals. Host and adaptors hold plain back pointers, which stay valid because the
 * session owns the host.
 */
#pragma once

// The D-Bus faces of MprisMediaSession. Internal to this folder.

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace velmo::media_session {

class MprisMediaSession;

// The object exported at /org/mpris/MediaPlayer2; the adaptors hang off it.
class MprisHost final : public QObject {
    Q_OBJECT

public:
    explicit MprisHost(MprisMediaSession *session);
    MprisMediaSession *session() const { return m_session; }

private:
    // Not owned: the session owns this host and has to outlive it.
    MprisMediaSession *m_session;
};

class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    explicit MprisRootAdaptor(MprisHost *host);

    QString identity() const;
    // Shared getter for the capabilities that are fixed at false.
    bool no() const { return false; }
    QStringList none() const { return {}; }

public Q_SLOTS:
    void Raise() {}
    void Quit() {}

private:
    MprisHost *m_host;
};

// Property and slot names are what D-Bus clients see, so their spelling is fixed by MPRIS. The
// session's playerProperties() works out the announced values separately; a changed rule for
// CanGoNext, for example, has to change in both places.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(MprisHost *host);

    QString playbackStatus() const;
    QVariantMap metadata() const;
    // Rate, its two limits and Volume all read 1.0; without a WRITE accessor, clients cannot set
    // them.
    double one() const { return 1.0; }
    // In microseconds, the unit MPRIS uses.
    qlonglong position() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    bool canControl() const { return true; }

public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position);
    void OpenUri(const QString &uri);

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    MprisMediaSession *session() const;
    MprisHost *m_host;
};

} // namespace velmo::media_session
