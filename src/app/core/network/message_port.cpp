/*
 * Carries messages between threads as queued calls on the port's own thread. Since closeFrom() is
 * queued like post(), messages posted before it are still received.
 */
#include "app/core/network/message_port.h"

namespace velmo::network {

std::shared_ptr<MessagePort> MessagePort::create()
{
    // The last owner may let go on another thread, where a plain delete would be unsafe for a
    // QObject.
    return std::shared_ptr<MessagePort>(new MessagePort, [](MessagePort *port) { port->deleteLater(); });
}

void MessagePort::post(const std::weak_ptr<MessagePort> &port, PortMessage message)
{
    const auto target = port.lock();
    if (!target)
        return;
    // The queued call is dropped with the port if the port is deleted first.
    QMetaObject::invokeMethod(
        target.get(),
        [raw = target.get(), message = std::move(message)] {
            // Checked at delivery, not when posting, because m_closed belongs to the port's
            // thread.
            if (!raw->m_closed)
                Q_EMIT raw->received(message);
        },
        Qt::QueuedConnection);
}

void MessagePort::closeFrom(const std::weak_ptr<MessagePort> &port)
{
    if (const auto target = port.lock())
        QMetaObject::invokeMethod(
            target.get(), [raw = target.get()] { raw->close(); }, Qt::QueuedConnection);
}

void MessagePort::close()
{
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT closed();
}

} // namespace velmo::network
