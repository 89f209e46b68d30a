/*
 * Collects request heads from several non-blocking sockets on one event loop and hands each
 * complete one on with its descriptor. take registers a socket with a read notifier and a
 * deadline; onReadable gathers bytes until the blank line. A connection leaves the list through
 * release, which keeps the descriptor open for its next owner, or through drop, which closes it as
 * well. Callbacks carry the descriptor and look the entry up again, since it may have gone
 * meanwhile.
 */
#include "app/core/network/stream_proxy_intake.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmo::network {

// A limit below 1 would make take drop from an empty list.
RequestIntake::RequestIntake(std::chrono::milliseconds timeout, int limit, Admit admit, QObject *parent)
    : QObject(parent), m_timeout(timeout), m_limit(std::max(1, limit)), m_admit(std::move(admit))
{}

RequestIntake::~RequestIntake()
{
    for (Waiting &waiting : m_waiting) {
        // The notifier goes before its descriptor is closed, so it never watches a closed one.
        waiting.notifier.reset();
        waiting.deadline.reset();
        ::close(waiting.fd);
    }
}

void RequestIntake::take(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(fd);
        return;
    }
    while (static_cast<int>(m_waiting.size()) >= m_limit)
        drop(m_waiting.begin());

    Waiting waiting;
    waiting.fd = fd;
    waiting.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(waiting.notifier.get(), &QSocketNotifier::activated, this, [this, fd] { onReadable(fd); });
    waiting.deadline = std::make_unique<QTimer>();
    waiting.deadline->setSingleShot(true);
    connect(waiting.deadline.get(), &QTimer::timeout, this, [this, fd] {
        if (const auto entry = find(fd); entry != m_waiting.end())
            drop(entry);
    });
    waiting.deadline->start(m_timeout);
    // Must be in the list before onReadable runs, which finds it by descriptor.
    m_waiting.push_back(std::move(waiting));
    // Bytes that came with the connection are read at once.
    onReadable(fd);
}

void RequestIntake::onReadable(int fd)
{
    const auto entry = find(fd);
    if (entry == m_waiting.end())
        return;
    char buffer[4096];
    for (;;) {
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest later
        if (got <= 0) {
            drop(entry); // closed before its request was complete, or broken
            return;
        }
        entry->head.append(buffer, got);
        // Searches all bytes gathered so far, so a blank line split over two reads is still found.
        const auto end = entry->head.indexOf("\r\n\r\n");
        if (end >= 0) {
            // Keeps the line end of the last header and cuts off the blank line and whatever
            // follows it.
            QByteArray head = entry->head.left(end + 2);
            // Forgotten before it is handed on: the new owner may close the descriptor, and its
            // number may then come back with another connection.
            const int admitted = release(entry);
            m_admit(admitted, std::move(head));
            return;
        }
        // Checked after the search, so a head completed by this very read still passes.
        if (entry->head.size() > kMaxHeadSize) {
            drop(entry);
            return;
        }
    }
}

RequestIntake::Entry RequestIntake::find(int fd)
{
    return std::find_if(m_waiting.begin(), m_waiting.end(), [fd](const Waiting &w) { return w.fd == fd; });
}

int RequestIntake::release(Entry entry)
{
    // Copied first, as erasing the entry below ends its life.
    const int fd = entry->fd;
    // Either may be the one whose signal runs now: they go once it has returned.
    entry->notifier->setEnabled(false);
    entry->deadline->stop();
    entry->notifier.release()->deleteLater();
    entry->deadline.release()->deleteLater();
    m_waiting.erase(entry);
    return fd;
}

void RequestIntake::drop(Entry entry)
{
    ::close(release(entry));
}

} // namespace velmo::network
