/*
 * Holds at most one screen saver inhibition, identified by the cookie the service returns.
 * setEnabled() records the wish and starts a request or a release; the reply handler compares the
 * wish again, since it may have changed while the call was under way.
 */
#include "platform/power/wake_lock.h"

#include "platform/logging/log_category.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace velmo::power {

namespace {

const LogCategory kLog{QStringLiteral("WakeLock")};
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

ScreenSaverWakeLock::ScreenSaverWakeLock(QDBusConnection bus, QString service)
    : m_bus(std::move(bus)), m_service(std::move(service))
{}

ScreenSaverWakeLock::~ScreenSaverWakeLock()
{
    m_wanted = false;
    release();
}

void ScreenSaverWakeLock::setEnabled(bool enabled)
{
    if (enabled == m_wanted)
        return;
    m_wanted = enabled;
    if (enabled)
        request();
    else
        release();
}

void ScreenSaverWakeLock::request()
{
    // Switching off and on again during a pending call sends no second Inhibit; the first reply
    // serves the new wish.
    if (m_cookie || m_requesting)
        return;
    if (!m_bus.isConnected()) {
        reportUnavailable(QStringLiteral("no session bus"));
        return;
    }
    auto call = QDBusMessage::createMethodCall(m_service, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("Korvel Velmo") << QStringLiteral("Playing a video");
    m_requesting = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        m_requesting = false;
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            // The wish stays on after a failure, so the next attempt needs setEnabled(false) and
            // then true.
            reportUnavailable(reply.error().message());
            return;
        }
        m_cookie = reply.value();
        // The earlier release() had no cookie to return, so it happens here.
        if (!m_wanted)
            release();
    });
}

void ScreenSaverWakeLock::release()
{
    if (!m_cookie)
        return;
    auto call = QDBusMessage::createMethodCall(m_service, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << *m_cookie;
    // Forgotten without waiting for the reply, so another release() does nothing.
    m_cookie.reset();
    m_bus.asyncCall(call);
}

void ScreenSaverWakeLock::reportUnavailable(const QString &why)
{
    // exchange() returns the old flag, so only the first failure gets past this.
    if (std::exchange(m_reportedUnavailable, true))
        return;
    kLog.info(QStringLiteral("The screen cannot be kept awake: ") + why);
}

} // namespace velmo::power
