/*
 * Runs the main side of the stream proxy: it starts a worker thread, talks to it through two
 * one-way message ports and turns its answers into completed or failed waits. start() leads to
 * beginStart(), and the worker's "ready" message, an error or the time-out leads to finishStart().
 * "ready" brings the port, the token and the command port that registerCredentials(), addressOf()
 * and readAhead() need, so start() has to complete first. endWorker() drops this state, except the
 * token and the host key handlers, so that a later start() can begin with a new worker.
 */
#include "app/core/network/ftp_sftp_stream_proxy.h"

#include "platform/logging/log_category.h"
#include "platform/logging/logger.h"
#include "platform/result/failure.h"
#include "platform/security/redactor.h"

#include <QThread>

namespace velmo::network {

namespace {

const LogCategory kLog{QStringLiteral("StreamProxy")};

LogLevel levelOf(const QString &level)
{
    // An unknown or empty level falls through to Debug, as "d" does, so no line from the worker is
    // dropped for its level.
    if (level == QLatin1String("e"))
        return LogLevel::Error;
    if (level == QLatin1String("w"))
        return LogLevel::Warning;
    if (level == QLatin1String("i"))
        return LogLevel::Info;
    return LogLevel::Debug;
}

} // namespace

class FtpSftpStreamProxy::WorkerThread final : public QThread {
public:
    WorkerThread(std::weak_ptr<MessagePort> mainPort, StreamProxySettings settings)
        : m_mainPort(std::move(mainPort)), m_settings(settings)
    {
        setObjectName(QStringLiteral("FtpSftpStreamProxy"));
    }

protected:
    // Runs on the new thread, while the QThread object itself belongs to the thread that created
    // it. The worker gets only a weak reference to the main port, so it cannot keep that port open
    // after the proxy lets go.
    void run() override { streamProxyIsolateEntry(m_mainPort, m_settings); }

private:
    std::weak_ptr<MessagePort> m_mainPort;
    StreamProxySettings m_settings;
};

FtpSftpStreamProxy::FtpSftpStreamProxy(StreamProxyOptions options) : m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = Clock::system();
}

FtpSftpStreamProxy::~FtpSftpStreamProxy()
{
    if (m_token.size() >= security::kMinimumRegisteredSecretLength)
        security::forgetSecret(m_token);
    if (m_running) {
        // The wait is settled through a local copy after the member is cleared, so nothing depends
        // on m_running while waiting callers are woken.
        auto running = *m_running;
        m_running.reset();
        running.fail(std::make_exception_ptr(StateError(QStringLiteral("Stream proxy stopped before becoming ready"))));
    }
    failPendingTakes(QStringLiteral("Stream proxy stopped"));
    // Only at the end of the run: the worker gets a moment to shut its server cleanly.
    std::unique_ptr<WorkerThread> worker = std::move(m_worker);
    // With m_worker already moved out, this closes the ports but leaves the thread alone, so that
    // it can be waited for below instead of being let go at once.
    endWorker();
    if (!worker)
        return;
    worker->quit();
    if (!worker->wait(3000)) {
        kLog.warning(QStringLiteral("The worker did not end in time"));
        // Destroying a QThread that is still running aborts the program, so after three seconds
        // ownership is given up and the thread object is left to delete itself when it finishes.
        auto *thread = worker.release();
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
}

QCoro::Task<void> FtpSftpStreamProxy::start()
{
    if (m_port)
        co_return;
    // m_running is set for exactly as long as a start is under way, so a second caller skips
    // beginStart() and waits on the same completion.
    if (!m_running)
        beginStart();
    // Named before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
    // The proxy is not touched once this resumes: it may be gone by then.
    auto waiting = m_running->wait();
    co_await waiting;
}

void FtpSftpStreamProxy::beginStart()
{
    m_running.emplace();
    m_messages = MessagePort::create();
    // Messages are delivered through this thread's event loop, so onMessage() runs here and the
    // members need no lock.
    connect(m_messages.get(), &MessagePort::received, this, &FtpSftpStreamProxy::onMessage);
    m_worker = std::make_unique<WorkerThread>(m_messages, m_options.worker);
    m_worker->start();
    m_readyTimer = m_options.clock->startTimer(m_options.readyTimeout, [this] {
        finishStart(std::make_exception_ptr(StateError(QStringLiteral("Stream proxy did not become ready in time"))));
    });
}

void FtpSftpStreamProxy::finishStart(std::exception_ptr error)
{
    // The first outcome wins. A time-out, an error and a "stopped" can follow one another, and
    // whichever comes after the start is settled finds m_running empty and changes nothing.
    if (!m_running)
        return;
    m_readyTimer.reset();
    auto running = *m_running;
    m_running.reset();
    // The clean-up comes before the callers are woken, because a woken caller may call start()
    // again or destroy the proxy. For the same reason settling the local copy is the last step.
    if (error || !m_port)
        endWorker();
    if (error)
        running.fail(error);
    else
        running.complete();
}

void FtpSftpStreamProxy::onMessage(const PortMessage &message)
{
    const QString type = message.value(proxy_message::type).toString();
    if (type == proxy_message::ready) {
        const int port = message.value(QStringLiteral("port")).toInt();
        if (port > 0)
            m_port = port;
        m_commands = message.value(QStringLiteral("control")).value<PortHandle>().port;
        m_token = message.value(QStringLiteral("token")).toString();
        // Registered before finishStart() wakes the callers, so the token is known to the redactor
        // before anyone can build an address with it.
        security::registerSecret(m_token);
        finishStart({});
    } else if (type == proxy_message::log) {
        logger().log(levelOf(message.value(QStringLiteral("level")).toString()),
                     message.value(QStringLiteral("message")).toString());
    } else if (type == proxy_message::error) {
        QString text = message.value(QStringLiteral("message")).toString();
        if (!message.contains(QStringLiteral("message")))
            text = QStringLiteral("unknown error");
        kLog.error(QStringLiteral("Isolate error: ") + text);
        finishStart(std::make_exception_ptr(StateError(QStringLiteral("Stream proxy failed to start: ") + text)));
    } else if (type == proxy_message::stopped) {
        finishStart(std::make_exception_ptr(StateError(QStringLiteral("Stream proxy stopped before becoming ready"))));
        failPendingTakes(QStringLiteral("Stream proxy stopped"));
    } else if (type == proxy_message::hostKey) {
        // The message names no scheme, so "sftp" is filled in. The key has to come out the same as
        // the one registerCredentials() stored the handler under.
        const auto handler = m_hostKeyHandlers.value(
            shareKey(QStringLiteral("sftp"), message.value(QStringLiteral("host")).toString(),
                     message.value(QStringLiteral("port")).toInt(), message.value(QStringLiteral("user")).toString()));
        if (handler)
            handler(message.value(QStringLiteral("key")).toString());
    } else if (type == proxy_message::taken) {
        const auto found = m_pendingTakes.find(message.value(QStringLiteral("id")).toULongLong());
        if (found != m_pendingTakes.end()) {
            // The completion is copied out and its entry erased first, since completing it may
            // resume a caller that changes the map. An id that is no longer pending is ignored.
            auto taken = found->second;
            m_pendingTakes.erase(found);
            taken.complete();
        }
    }
}

void FtpSftpStreamProxy::endWorker()
{
    if (m_messages) {
        // Messages already queued would still be delivered before the port is deleted.
        // Disconnecting keeps a late "ready" of the old worker from being taken for the answer of
        // a new one.
        m_messages->disconnect(this);
        m_messages.reset();
    }
    MessagePort::closeFrom(m_commands);
    m_commands.reset();
    if (m_worker) {
        // Ends the worker's loop at once; the thread deletes itself once it has wound down.
        m_worker->quit();
        auto *thread = m_worker.release();
        if (thread->isFinished()) {
            delete thread;
        } else {
            connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            // The thread may finish between the first check and the connect, and its finished
            // signal would then be missed. Asking twice for deletion does no harm.
            if (thread->isFinished())
                thread->deleteLater();
        }
    }
    m_port.reset();
    failPendingTakes(QStringLiteral("Stream proxy stopped"));
}

void FtpSftpStreamProxy::failPendingTakes(const QString &why)
{
    // The map is emptied before any wait fails, so a caller that resumes and registers again
    // cannot disturb the loop.
    auto pending = std::exchange(m_pendingTakes, {});
    for (auto &[id, taken] : pending)
        taken.fail(std::make_exception_ptr(StateError(why)));
}

QString FtpSftpStreamProxy::shareKey(const QString &scheme, const QString &host, int port, const QString &user)
{
    // The host is lowered because host names ignore case, while the user keeps its case: "NAS" and
    // "nas" on port 22 share one key, "Anna" and "anna" do not.
    return scheme + QLatin1Char('\n') + host.toLower() + QLatin1Char('\n') + QString::number(port) + QLatin1Char('\n')
        + user;
}

QCoro::Task<void> FtpSftpStreamProxy::registerCredentials(StreamCredentials credentials, HostKeyHandler onFirstHostKey)
{
    if (!m_port || m_commands.expired())
        throw StateError(QStringLiteral("Stream proxy is not running"));
    const quint64 id = m_nextTakeId++;
    Completion<void> taken;
    // The wait and the handler are both stored before the message is posted, so they are in place
    // for any reply. A call without a handler removes the one left by an earlier call for the same
    // share.
    m_pendingTakes.emplace(id, taken);
    const QString key = shareKey(credentials.scheme, credentials.host, credentials.port, credentials.user);
    if (onFirstHostKey)
        m_hostKeyHandlers.insert(key, std::move(onFirstHostKey));
    else
        m_hostKeyHandlers.remove(key);
    MessagePort::post(m_commands,
                      {{proxy_message::type, proxy_message::credentials},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("scheme"), credentials.scheme},
                       {QStringLiteral("host"), credentials.host},
                       {QStringLiteral("port"), credentials.port},
                       {QStringLiteral("user"), credentials.user},
                       {QStringLiteral("password"), credentials.password},
                       {QStringLiteral("hostKey"), credentials.hostKey ? QVariant(*credentials.hostKey) : QVariant()}});
    auto waiting = taken.wait();
    co_await waiting; // as in start(): nothing of the proxy after this
}

QString FtpSftpStreamProxy::addressOf(const StreamTarget &target) const
{
    if (!m_port)
        throw StateError(QStringLiteral("Stream proxy is not available"));
    return streamAddress(*m_port, m_token, target);
}

void FtpSftpStreamProxy::readAhead(const StreamTarget &target) const
{
    if (!m_port || target.type != QLatin1String("sftp"))
        return;
    // Sent without an id, so no reply is awaited. Ports keep the posting order, so credentials
    // posted earlier reach the worker first.
    MessagePort::post(m_commands,
                      {{proxy_message::type, proxy_message::readAhead},
                       {QStringLiteral("scheme"), target.type},
                       {QStringLiteral("host"), target.host},
                       {QStringLiteral("port"), target.port},
                       {QStringLiteral("user"), target.user},
                       {QStringLiteral("path"), target.path}});
}

const state::Provider<std::shared_ptr<FtpSftpStreamProxy>> streamProxyProvider =
    state::provider<std::shared_ptr<FtpSftpStreamProxy>>(QStringLiteral("streamProxyProvider"), [](state::Ref &ref) {
        StreamProxyOptions options;
        // The container's clock drives the ready time-out; the other options keep their defaults.
        options.clock = ref.clock();
        return std::make_shared<FtpSftpStreamProxy>(std::move(options));
    });

} // namespace velmo::network
