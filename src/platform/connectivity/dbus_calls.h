#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <QVariantMap>

#include <optional>

// Small asynchronous D-Bus helpers: nothing here waits on the calling thread.
namespace velmo::connectivity::dbus {

// The reply of a call once it has arrived (an error message when it failed or timed out).
QCoro::Task<QDBusMessage> replyOf(QDBusPendingCall call);

// Starts org.freedesktop.DBus.Properties.GetAll(interface) on service/path.
QDBusPendingCall startGetAll(const QDBusConnection &bus, const QString &service, const QString &path,
                             const QString &interface);
// Starts org.freedesktop.DBus.Properties.Get(interface, property) on service/path.
QDBusPendingCall startGet(const QDBusConnection &bus, const QString &service, const QString &path,
                          const QString &interface, const QString &property);

// The property map of a GetAll reply; none for an error or a reply of another shape.
std::optional<QVariantMap> propertiesOf(const QDBusMessage &reply);
// The value of a Get reply; none for an error or a reply of another shape.
std::optional<QVariant> propertyOf(const QDBusMessage &reply);

// Whether `name` has an owner on the bus; none when the bus could not answer.
QCoro::Task<std::optional<bool>> nameHasOwner(QDBusConnection bus, QString name);

} // namespace velmo::connectivity::dbus
