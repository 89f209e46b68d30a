#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velmo::test {

// pyftpdlib on 127.0.0.1 at a port of the system's choice, with one throw-away user and password,
// read-only over a temporary folder (root()). Stopped when destroyed.
class FtpTestServer {
public:
    FtpTestServer();
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer &) = delete;
    FtpTestServer &operator=(const FtpTestServer &) = delete;

    // Starts the server (waiting until it listens); false with the reason in error().
    bool start();
    void stop();

    QString error() const { return m_error; }
    int port() const { return m_port; }
    QString user() const { return QStringLiteral("velmo"); }
    QString password() const { return m_password; }
    // The folder the user sees as "/".
    QString root() const { return m_dir.filePath(QStringLiteral("share")); }
    // Writes a file under root() (folders made as needed); false when it cannot.
    bool writeFile(const QString &relativePath, const QByteArray &bytes) const;
    bool makeFolder(const QString &relativePath) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_password;
    QString m_error;
    int m_port = 0;
};

} // namespace velmo::test
