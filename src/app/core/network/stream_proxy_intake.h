#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <functional>
#include <list>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace velmo::network {

// Reads the request heads of new client connections on the worker's event loop, so that a
// connection that has sent no request holds no request thread. Each has `timeout` to send its
// head up to the blank line; beyond `limit` connections waiting, the one waiting longest is
// dropped to make room. A complete head goes to `admit` with the socket, which it then owns;
// a connection that closes, sends too much or takes too long is closed here.
class RequestIntake final : public QObject {
public:
    using Admit = std::function<void(int fd, QByteArray head)>;
    static constexpr qsizetype kMaxHeadSize = 16 * 1024;

    RequestIntake(std::chrono::milliseconds timeout, int limit, Admit admit, QObject *parent = nullptr);
    ~RequestIntake() override; // closes every connection still waiting
    RequestIntake(const RequestIntake &) = delete;
    RequestIntake &operator=(const RequestIntake &) = delete;

    // Takes an accepted socket (made non-blocking here).
    void take(int fd);
    int waiting() const { return static_cast<int>(m_waiting.size()); }

private:
    struct Waiting {
        int fd = -1;
        QByteArray head;
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<QTimer> deadline;
    };
    using Entry = std::list<Waiting>::iterator;

    void onReadable(int fd);
    Entry find(int fd);
    // Stops watching the connection and forgets it; the descriptor stays open.
    int release(Entry entry);
    void drop(Entry entry);

    std::chrono::milliseconds m_timeout;
    int m_limit;
    Admit m_admit;
    std::list<Waiting> m_waiting; // oldest first
};

} // namespace velmo::network
