/*
 * Publishes the app's playback on the session bus as an MPRIS player and turns calls from desktop
 * controls into signals. create() connects the pieces: it builds the session and its host, exports
 * the host's adaptors, then claims a bus name. Each setter takes a snapshot of the player
 * properties, stores the new value and announces the differences, while the adaptors read the
 * stored item and state whenever a client asks. The destructor withdraws the name and the object
 * while the host still exists.
 */
#include "platform/media_session/mpris_media_session.h"

#include "platform/media_session/mpris_adaptors.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace velmo::media_session {

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

Result<std::unique_ptr<MprisMediaSession>> MprisMediaSession::create(QDBusConnection bus, MediaSessionConfig config,
                                                                     QString name)
{
    if (!bus.isConnected()) {
        // A connection that was never opened may carry no error, hence the substitute text.
        const QString why = bus.lastError().isValid() ? bus.lastError().message() : QStringLiteral("not connected");
        return fail(QStringLiteral("No D-Bus session bus (") + why + QStringLiteral(")"));
    }
    std::unique_ptr<MprisMediaSession> session(new MprisMediaSession(bus, std::move(config)));
    // Exported before the name is claimed, so a client that sees the name appear already finds the
    // player. ExportAdaptors publishes the adaptors only, not the host's own members.
    if (!bus.registerObject(kObjectPath, session->m_host.get(), QDBusConnection::ExportAdaptors))
        return fail(QStringLiteral("The media controls object could not be registered: ") + bus.lastError().message());
    const QString preferred = kServicePrefix + name;
    const QString fallback =
        preferred + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    // With the default name and process id 4321, this tries "org.mpris.MediaPlayer2.velmo", then
    // "org.mpris.MediaPlayer2.velmo.instance4321".
    for (const QString &candidate : {preferred, fallback}) {
        if (bus.registerService(candidate)) {
            session->m_serviceName = candidate;
            return session;
        }
    }
    const QString why = bus.lastError().message();
    bus.unregisterObject(kObjectPath);
    // A null host tells the destructor that nothing is left to unregister.
    session->m_host.reset();
    return fail(QStringLiteral("The media controls name could not be registered: ") + why);
}

// The host receives `this` during construction, which works because it and its adaptors only store
// pointers here.
MprisMediaSession::MprisMediaSession(QDBusConnection bus, MediaSessionConfig config)
    : m_bus(std::move(bus)), m_config(std::move(config)), m_host(std::make_unique<MprisHost>(this))
{}

MprisMediaSession::~MprisMediaSession()
{
    if (!m_host)
        return;
    if (!m_serviceName.isEmpty())
        m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(kObjectPath);
}

QString MprisMediaSession::trackPath(const QString &itemId)
{
    // Object paths allow only letters, digits, underscores and slashes, so the id is hex-encoded:
    // "a-1" ends up as "i612d31". The leading "i" also keeps every real id apart from "none",
    // which stands for an empty one.
    const QByteArray hex = itemId.toUtf8().toHex();
    return QStringLiteral("/org/korvelworks/velmo/track/")
        + (hex.isEmpty() ? QStringLiteral("none") : QStringLiteral("i") + QString::fromLatin1(hex));
}

QString MprisMediaSession::playbackStatus() const
{
    // Checked first, so a playing state reads "Playing" even without an item. When not playing,
    // every processing state but idle reads "Paused" as long as there is an item.
    if (m_state.playing)
        return QStringLiteral("Playing");
    if (!m_item || m_state.processingState == ProcessingState::idle)
        return QStringLiteral("Stopped");
    return QStringLiteral("Paused");
}

QVariantMap MprisMediaSession::metadata() const
{
    QVariantMap out;
    if (!m_item)
        return out;
    out.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPath(m_item->id))));
    out.insert(QStringLiteral("xesam:title"), m_item->title);
    // A list even for one artist, because MPRIS defines xesam:artist as a list of strings.
    if (m_item->artist)
        out.insert(QStringLiteral("xesam:artist"), QStringList{*m_item->artist});
    if (m_item->album)
        out.insert(QStringLiteral("xesam:album"), *m_item->album);
    // Both sides count microseconds; a zero duration is left out rather than shown as a length.
    if (m_item->duration.count() > 0)
        out.insert(QStringLiteral("mpris:length"), qlonglong(m_item->duration.count()));
    if (m_item->artworkUrl)
        out.insert(QStringLiteral("mpris:artUrl"), *m_item->artworkUrl);
    return out;
}

// The snapshot that announce() compares. Keys must match the adaptor's property names, and
// Position is left out because MPRIS does not signal its changes.
QVariantMap MprisMediaSession::playerProperties() const
{
    const bool item = m_item.has_value();
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanGoNext"), item && m_state.offers(MediaAction::skipToNext)},
        {QStringLiteral("CanGoPrevious"), item && m_state.offers(MediaAction::skipToPrevious)},
        {QStringLiteral("CanPlay"), item},
        {QStringLiteral("CanPause"), item},
    };
}

QVariantMap MprisMediaSession::changedProperties(const QVariantMap &before, const QVariantMap &after)
{
    QVariantMap changed;
    for (auto it = after.begin(); it != after.end(); ++it) {
        // Walking only `after` is enough because both snapshots come from playerProperties() and
        // have the same keys.
        if (before.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    return changed;
}

void MprisMediaSession::announce(const QVariantMap &before)
{
    // Pausing an unchanged item, for example, yields only PlaybackStatus.
    const QVariantMap changed = changedProperties(before, playerProperties());
    if (changed.isEmpty())
        return;
    auto signal = QDBusMessage::createSignal(kObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
    // The last argument lists properties invalidated without a value; it is empty since the new
    // values are sent.
    signal << kPlayerInterface << changed << QStringList();
    m_bus.send(signal);
}

void MprisMediaSession::setNowPlaying(const std::optional<NowPlayingItem> &item)
{
    // Taken before the assignment; afterwards both snapshots would be equal and nothing would be
    // sent.
    const QVariantMap before = playerProperties();
    m_item = item;
    announce(before);
}

void MprisMediaSession::setPlaybackState(const PlaybackState &state)
{
    // A state that differs only in position gives equal snapshots, so frequent position updates
    // cause no bus traffic.
    const QVariantMap before = playerProperties();
    m_state = state;
    announce(before);
}

// Adaptors.

MprisHost::MprisHost(MprisMediaSession *session) : m_session(session)
{
    // The adaptors pass the host on as their QObject parent, which deletes them. They have to
    // exist before create() registers the host.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MprisRootAdaptor::MprisRootAdaptor(MprisHost *host) : QDBusAbstractAdaptor(host), m_host(host) {}

QString MprisRootAdaptor::identity() const
{
    return m_host->session()->config().identity;
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisHost *host) : QDBusAbstractAdaptor(host), m_host(host)
{
    // Properties change only through PropertiesChanged, sent by the session.
    setAutoRelaySignals(false);
}

MprisMediaSession *MprisPlayerAdaptor::session() const
{
    return m_host->session();
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return session()->playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return session()->metadata();
}

qlonglong MprisPlayerAdaptor::position() const
{
    return session()->playbackState().position.count();
}

bool MprisPlayerAdaptor::canGoNext() const
{
    // Needs an item as well as the control, the same rule as in playerProperties().
    return session()->hasItem() && session()->playbackState().offers(MediaAction::skipToNext);
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return session()->hasItem() && session()->playbackState().offers(MediaAction::skipToPrevious);
}

bool MprisPlayerAdaptor::canPlay() const
{
    return session()->hasItem();
}

bool MprisPlayerAdaptor::canPause() const
{
    return session()->hasItem();
}

bool MprisPlayerAdaptor::canSeek() const
{
    // Seek requests are passed on, but the app's handler does not act on them.
    return false;
}

// This and the other requests are emitted whatever the Can... properties read, so receivers may
// get one while there is no item.
void MprisPlayerAdaptor::Next()
{
    Q_EMIT session()->nextRequested();
}

void MprisPlayerAdaptor::Previous()
{
    Q_EMIT session()->previousRequested();
}

void MprisPlayerAdaptor::Pause()
{
    Q_EMIT session()->pauseRequested();
}

void MprisPlayerAdaptor::PlayPause()
{
    Q_EMIT session()->playPauseRequested();
}

void MprisPlayerAdaptor::Stop()
{
    Q_EMIT session()->stopRequested();
}

void MprisPlayerAdaptor::Play()
{
    Q_EMIT session()->playRequested();
}

void MprisPlayerAdaptor::Seek(qlonglong offset)
{
    // Relative to the current position, in microseconds: -5000000 asks for five seconds back.
    Q_EMIT session()->seekRequested(std::chrono::microseconds(offset));
}

// Accepted and ignored, in line with CanSeek being false.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString &) {}

} // namespace velmo::media_session
