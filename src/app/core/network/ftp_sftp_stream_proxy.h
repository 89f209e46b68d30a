#pragma once

#include "app/core/network/message_port.h"
#include "app/core/network/stream_address.h"
#include "app/core/network/stream_proxy_isolate.h"
#include "platform/result/completion.h"
#include "platform/state/container.h"
#include "platform/time/clock.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QThread;

namespace velmo::network {

struct StreamProxyOptions {
    // The ready time-out's timer; the system clock when null.
    std::shared_ptr<Clock> clock;
    std::chrono::milliseconds readyTimeout{10'000};
    StreamProxySettings worker;
};

// What the worker needs to serve one share's files, handed over before an address is played.
struct StreamCredentials {
    QString scheme; // "sftp" or "ftp"
    QString host;
    int port = 0;
    QString user;
    QString password;
    // SFTP: the key kept for the share; a server presenting another one is refused.
    std::optional<QString> hostKey;
};

// Told the host key an SFTP share presented at its first connection under these credentials.
using HostKeyHandler = std::function<void(const QString &key)>;

// The main side of the loopback stream proxy: starts the worker (its own thread and event loop,
// serving HTTP on 127.0.0.1), keeps its port, command port and token, forwards its log lines to
// the shared logger and hands it each share's credentials. Lives on the UI thread; nothing here
// waits on the worker.
//
// Waiting callers never keep it alive: a start or a hand-over still pending when it is destroyed
// fails with StateError, and nothing of the proxy is touched after it.
class FtpSftpStreamProxy final : public QObject {
    Q_OBJECT

public:
    explicit FtpSftpStreamProxy(StreamProxyOptions options = {});
    ~FtpSftpStreamProxy() override;

    // Completes when the worker is ready: at once when it already is, and every caller during a
    // start waits for that same start. Throws StateError "Stream proxy failed to start: …",
    // "Stream proxy stopped before becoming ready", or "Stream proxy did not become ready in
    // time"; after a failure the worker is ended and the next call starts anew.
    QCoro::Task<void> start();

    // The worker's HTTP port once it is ready.
    std::optional<int> port() const { return m_port; }
    // The per-run token every stream address carries; empty before ready.
    const QString &token() const { return m_token; }

    // Hands the worker a share's password and expected host key (replacing what it had for the
    // same scheme, host, port and user) and completes once it has taken them, so a request for
    // an address returned afterwards finds them. Throws StateError when the worker is not running.
    QCoro::Task<void> registerCredentials(StreamCredentials credentials, HostKeyHandler onFirstHostKey = {});

    // The address of a file through this proxy (with the token); requires a known port.
    QString addressOf(const StreamTarget &target) const;
    // The file is about to be played: an SFTP one is opened and its first and last bytes read
    // now, so that the player's first requests find them (of a registered share only, after its
    // credentials). Nothing for FTP, whose transfers start at once, nor while the worker is not
    // running.
    void readAhead(const StreamTarget &target) const;

private:
    class WorkerThread;

    void beginStart();
    void onMessage(const PortMessage &message);
    void finishStart(std::exception_ptr error);
    void endWorker();
    void failPendingTakes(const QString &why);
    static QString shareKey(const QString &scheme, const QString &host, int port, const QString &user);

    StreamProxyOptions m_options;
    std::shared_ptr<MessagePort> m_messages;
    std::unique_ptr<WorkerThread> m_worker;
    std::weak_ptr<MessagePort> m_commands;
    std::optional<int> m_port;
    QString m_token;
    std::optional<Completion<void>> m_running;
    std::unique_ptr<TimerHandle> m_readyTimer;
    quint64 m_nextTakeId = 1;
    std::unordered_map<quint64, Completion<void>> m_pendingTakes;
    QHash<QString, HostKeyHandler> m_hostKeyHandlers;
};

// The stream proxy of the run: made on first use, kept until the container ends.
extern const state::Provider<std::shared_ptr<FtpSftpStreamProxy>> streamProxyProvider;

} // namespace velmo::network
