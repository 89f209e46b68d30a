/*
 * Builds D-Bus method calls, sends them without blocking and turns the replies into optional
 * values. The start functions hand back a pending call at once, so a caller can have several under
 * way before awaiting each through replyOf. propertiesOf and propertyOf then unpack the finished
 * message.
 */
#include "platform/connectivity/dbus_calls.h"

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace velmo::connectivity::dbus {

namespace {

QString propertiesInterface()
{
    return QStringLiteral("org.freedesktop.DBus.Properties");
}

} // namespace

// The call is taken by value because the coroutine must own it across the suspension; a reference
// could dangle by then.
QCoro::Task<QDBusMessage> replyOf(QDBusPendingCall call)
{
    if (!call.isFinished()) {
        // A watcher of a call that has just finished still reports it, from the event loop.
        QDBusPendingCallWatcher watcher(call);
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    }
    co_return call.reply();
}

QDBusPendingCall startGetAll(const QDBusConnection &bus, const QString &service, const QString &path,
                             const QString &interface)
{
    auto message = QDBusMessage::createMethodCall(service, path, propertiesInterface(), QStringLiteral("GetAll"));
    message << interface;
    return bus.asyncCall(message);
}

QDBusPendingCall startGet(const QDBusConnection &bus, const QString &service, const QString &path,
                          const QString &interface, const QString &property)
{
    auto message = QDBusMessage::createMethodCall(service, path, propertiesInterface(), QStringLiteral("Get"));
    message << interface << property;
    return bus.asyncCall(message);
}

std::optional<QVariantMap> propertiesOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant first = reply.arguments().constFirst();
    // A message built in this process may hold the map itself; one received over the bus holds a
    // QDBusArgument still to be demarshalled.
    if (first.metaType() == QMetaType::fromType<QVariantMap>())
        return first.toMap();
    if (first.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const auto argument = first.value<QDBusArgument>();
    // Checked before the cast, which would not report a mismatch to the caller: a reply of a{ss},
    // for instance, ends here as none.
    if (argument.currentSignature() != QLatin1String("a{sv}"))
        return std::nullopt;
    return qdbus_cast<QVariantMap>(argument);
}

std::optional<QVariant> propertyOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant first = reply.arguments().constFirst();
    if (first.metaType() != QMetaType::fromType<QDBusVariant>())
        return std::nullopt;
    // Get wraps its value in a D-Bus variant; this takes off that one layer and leaves the inner
    // type for the caller to check.
    return first.value<QDBusVariant>().variant();
}

QCoro::Task<std::optional<bool>> nameHasOwner(QDBusConnection bus, QString name)
{
    auto message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    message << name;
    const auto reply = co_await replyOf(bus.asyncCall(message));
    // False is a real answer, that nobody owns the name, so a failed call must stay apart from it.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return reply.arguments().constFirst().toBool();
}

} // namespace velmo::connectivity::dbus
