#pragma once

#include "support/fake_media_server.h"

#include <QEventLoop>
#include <QFile>
#include <QSemaphore>
#include <QThread>

#include <functional>
#include <memory>

namespace velmo::bench {

// A fake media server answering on a thread of its own, so that serving costs the measured UI
// thread nothing. `setUp` adds its routes on that thread before it listens.
class ServerThread {
public:
    explicit ServerThread(std::function<void(test::FakeMediaServer &)> setUp)
    {
        m_thread.reset(QThread::create([this, setUp] {
            test::FakeMediaServer server;
            setUp(server);
            m_baseUrl = server.baseUrl();
            QEventLoop loop;
            QObject::connect(QThread::currentThread(), &QThread::finished, &loop, &QEventLoop::quit);
            m_quit = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
            m_ready.release();
            loop.exec();
        }));
        m_thread->start();
        m_ready.acquire();
    }
    ~ServerThread()
    {
        m_quit();
        m_thread->wait();
    }
    QString baseUrl() const { return m_baseUrl; }

private:
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    QString m_baseUrl;
    std::function<void()> m_quit;
};

// The process's resident memory in bytes, from /proc/self/status.
inline qint64 residentBytes()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace velmo::bench
