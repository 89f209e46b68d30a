#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

namespace velmo::power {

// Keeps the screen from blanking while on.
class IWakeLock {
public:
    virtual ~IWakeLock() = default;
    // Idempotent: turning it on twice holds one lock.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

// org.freedesktop.ScreenSaver's Inhibit and UnInhibit on the session bus. Calls are asynchronous;
// a lock that arrives after it was no longer wanted is given back at once. Without the service
// (or without a session bus) the screen simply follows its own timeout: logged once, no error.
class ScreenSaverWakeLock final : public QObject, public IWakeLock {
    Q_OBJECT

public:
    explicit ScreenSaverWakeLock(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QString service = QStringLiteral("org.freedesktop.ScreenSaver"));
    ~ScreenSaverWakeLock() override;

    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return m_wanted; }

private:
    void request();
    void release();
    void reportUnavailable(const QString &why);

    QDBusConnection m_bus;
    QString m_service;
    bool m_wanted = false;
    bool m_requesting = false;
    std::optional<uint> m_cookie;
    bool m_reportedUnavailable = false;
};

// For tests: only remembers.
class FakeWakeLock final : public IWakeLock {
public:
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool isEnabled() const override { return m_enabled; }

private:
    bool m_enabled = false;
};

} // namespace velmo::power
