#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velmo::test {

// OpenSSH's sshd on 127.0.0.1 with a throw-away host key and its own configuration, serving SFTP
// (internal-sftp) to one throw-away user with a generated password. Stopped when destroyed.
//
// sshd checks passwords against the shadow database when PAM is off; nss_wrapper (LD_PRELOAD)
// gives it a passwd, group and shadow file of our own, so no system account or password is
// touched. As root the user maps to the unprivileged uid 65534 (the login is never root) and
// sshd needs its privilege-separation folder /run/sshd, which is made when missing; as another
// user sshd runs unprivileged and the test user is that user.
class SftpTestServer {
public:
    SftpTestServer();
    ~SftpTestServer();
    SftpTestServer(const SftpTestServer &) = delete;
    SftpTestServer &operator=(const SftpTestServer &) = delete;

    // Starts sshd and waits until it listens; false with the reason in error().
    bool start();
    void stop();
    // A new host key, then a restart on the same port: what a reinstalled server looks like.
    bool replaceHostKey();

    QString error() const { return m_error; }
    int port() const { return m_port; }
    QString user() const { return QStringLiteral("velmo"); }
    QString password() const { return m_password; }
    // The served folder; SFTP paths are absolute, so a file's remote path is root() + "/" + name.
    QString root() const { return m_root; }
    // "ssh-ed25519 SHA256:…", as the client layer writes host keys.
    QString hostKeyText() const;
    // sshd's own log so far (one line per sign-in, kept short: the pipe is drained only from an
    // event loop or by this call).
    QString log();

    bool writeFile(const QString &relativePath, const QByteArray &bytes) const;
    bool makeFolder(const QString &relativePath) const;

private:
    bool prepare();
    bool makeHostKey();

    QTemporaryDir m_dir;
    QString m_root;
    QString m_password;
    QString m_error;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_log;
    int m_port = 0;
    bool m_prepared = false;
};

} // namespace velmo::test
