/*
 * Runs a real sshd as a child process for SFTP tests. Everything it needs (host key, account
 * files, configuration) is written into one temporary folder. start() calls prepare() for the
 * parts that are made once, writes the configuration, launches sshd and watches its log until it
 * reports that it listens. stop() ends the process but keeps the port, key and accounts, so a
 * later start() brings back the same server, while replaceHostKey() changes only the key. Failures
 * in starting leave their reason in m_error.
 */
#include "support/sftp_test_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>

#include <crypt.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/prctl.h>

#include <csignal>

namespace velmo::test {

namespace {

QString randomText(int length)
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // The alphabet leaves out characters that are easily confused, such as l, I, 0 and O. It has
    // no colon, which would split a field in the account files.
    QString text;
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    return text;
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QByteArray shadowHash(const QString &password)
{
    // In crypt's setting string "$6$" selects SHA-512, followed by the salt and a closing "$".
    const QByteArray setting = "$6$" + randomText(16).toLatin1() + "$";
    crypt_data data{};
    const char *hash = crypt_r(password.toUtf8().constData(), setting.constData(), &data);
    // crypt_r() reports failure as null or as a text starting with '*'. The result can point into
    // `data`, which ends with this function, so it is copied into a QByteArray.
    return hash && hash[0] != '*' ? QByteArray(hash) : QByteArray();
}

int freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free one. The probe closes on return, which frees the port
    // for sshd to bind.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

// m_root is built from m_dir, so m_dir must stay declared before it in the class.
SftpTestServer::SftpTestServer() : m_root(m_dir.filePath(QStringLiteral("share"))), m_password(randomText(20))
{
    QDir().mkpath(m_root);
}

SftpTestServer::~SftpTestServer()
{
    stop();
}

bool SftpTestServer::makeHostKey()
{
    const QString key = m_dir.filePath(QStringLiteral("host_ed25519"));
    // ssh-keygen asks before it overwrites a key, and nobody is there to answer, so the old pair
    // goes first.
    QFile::remove(key);
    QFile::remove(key + QStringLiteral(".pub"));
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                  QString(), QStringLiteral("-C"), QStringLiteral("velmo-test"), QStringLiteral("-f"), key});
    if (!keygen.waitForFinished(20'000) || keygen.exitCode() != 0) {
        m_error = QStringLiteral("ssh-keygen failed: ") + QString::fromUtf8(keygen.readAllStandardError());
        return false;
    }
    return true;
}

bool SftpTestServer::prepare()
{
    // start() comes through here each time. Returning early keeps the host key and accounts across
    // restarts, and stops a restart from undoing what replaceHostKey() made.
    if (m_prepared)
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const bool root = ::getuid() == 0;
    // The session runs as the test user, who must reach the served folder.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(m_root).constData(), 0755);
    if (!makeHostKey())
        return false;

    const QByteArray hash = shadowHash(m_password);
    if (hash.isEmpty()) {
        m_error = QStringLiteral("crypt() cannot make a SHA-512 password hash");
        return false;
    }
    // Without root, sshd cannot switch to another user, so the test account must carry the uid and
    // gid of this process.
    const QByteArray uid = root ? "65534" : QByteArray::number(::getuid());
    const QByteArray gid = root ? "65534" : QByteArray::number(::getgid());
    // The "x" in the password field sends the lookup to the shadow file. The home folder is the
    // served folder.
    QByteArray accounts = "velmo:x:" + uid + ":" + gid + ":Velmo test:" + QFile::encodeName(m_root) + ":/bin/sh\n";
    accounts += "root:x:0:0:root:/root:/bin/sh\n";
    // The wrapped passwd file stands in for the system's, so sshd's own account has to be listed
    // in it. The system's ids are used when it has such an account.
    if (const struct passwd *privsep = ::getpwnam("sshd"))
        accounts += "sshd:x:" + QByteArray::number(privsep->pw_uid) + ":" + QByteArray::number(privsep->pw_gid)
            + "::/run/sshd:/usr/sbin/nologin\n";
    else
        accounts += "sshd:x:65534:65534::/run/sshd:/usr/sbin/nologin\n";
    const QByteArray group = "velmo:x:" + gid + ":\nroot:x:0:\nnogroup:x:65534:\n";
    const QByteArray shadow = "velmo:" + hash + ":19000:0:99999:7:::\n";
    if (!writeText(m_dir.filePath(QStringLiteral("passwd")), accounts)
        || !writeText(m_dir.filePath(QStringLiteral("group")), group)
        || !writeText(m_dir.filePath(QStringLiteral("shadow")), shadow)) {
        m_error = QStringLiteral("could not write the account files");
        return false;
    }
    if (root && !QFileInfo::exists(QStringLiteral("/run/sshd"))) {
        QDir().mkpath(QStringLiteral("/run/sshd"));
        ::chmod("/run/sshd", 0755);
    }
    // Set only after each step has worked, so a failed attempt is repeated in full by the next
    // start().
    m_prepared = true;
    return true;
}

bool SftpTestServer::start()
{
    if (!prepare())
        return false;
    // m_port is 0 until a start succeeds. Later starts reuse it, so clients find the server at the
    // same port.
    const int port = m_port ? m_port : freeLoopbackPort();
    if (!port) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    // Password sign-in is the one method left on, and with PAM off sshd checks it against the
    // shadow file from prepare().
    const QByteArray config = "ListenAddress 127.0.0.1:" + QByteArray::number(port) + "\n" + "HostKey "
        + QFile::encodeName(m_dir.filePath(QStringLiteral("host_ed25519"))) + "\n" + "PidFile "
        + QFile::encodeName(m_dir.filePath(QStringLiteral("sshd.pid"))) + "\n"
        + "UsePAM no\n"
          "PasswordAuthentication yes\n"
          "KbdInteractiveAuthentication no\n"
          "PubkeyAuthentication no\n"
          "PermitRootLogin no\n"
          "AuthorizedKeysFile none\n"
          "StrictModes no\n"
          "MaxStartups 100\n"
          "MaxAuthTries 3\n"
          "Subsystem sftp internal-sftp\n"
          "LogLevel INFO\n";
    const QString configPath = m_dir.filePath(QStringLiteral("sshd_config"));
    if (!writeText(configPath, config)) {
        m_error = QStringLiteral("could not write the sshd configuration");
        return false;
    }
    // The preload and the account files go into the child's environment only. This process keeps
    // seeing the system's accounts.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("libnss_wrapper.so"));
    environment.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), m_dir.filePath(QStringLiteral("passwd")));
    environment.insert(QStringLiteral("NSS_WRAPPER_GROUP"), m_dir.filePath(QStringLiteral("group")));
    environment.insert(QStringLiteral("NSS_WRAPPER_SHADOW"), m_dir.filePath(QStringLiteral("shadow")));

    m_process = std::make_unique<QProcess>();
    // The server goes with the test, also when the test dies.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With -e sshd logs to standard error. Merging the channels makes those lines readable from
    // standard output, the one channel read here.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setProcessEnvironment(environment);
    // Cleared before each launch, since a "Server listening on" line from an earlier run would
    // pass for the new one.
    m_log.clear();
    // -D keeps sshd in the foreground, so m_process is the server itself and not a parent that
    // exits at once.
    m_process->start(QStringLiteral("/usr/sbin/sshd"),
                     {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), configPath});
    if (!m_process->waitForStarted(10'000)) {
        m_error = QStringLiteral("could not start sshd: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    // Collects the log whenever an event loop runs. It can also fire inside waitForReadyRead()
    // below. Reading takes the bytes out of the process, so no line is added twice.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                     [this] { m_log += m_process->readAllStandardOutput(); });
    QDeadlineTimer deadline(15'000);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        // Waits in short slices so that the deadline and an early exit of sshd are both noticed.
        if (m_process->waitForReadyRead(100))
            m_log += m_process->readAllStandardOutput();
        // The search covers the whole log so far, not just the last read, so a line that arrives
        // in two pieces is still found.
        if (m_log.contains("Server listening on")) {
            m_port = port;
            return true;
        }
    }
    m_log += m_process->readAllStandardOutput();
    // The log text goes into the error before stop() runs, so sshd's own complaint reaches the
    // caller.
    m_error = QStringLiteral("sshd did not start: ") + QString::fromUtf8(m_log);
    stop();
    return false;
}

void SftpTestServer::stop()
{
    if (!m_process)
        return;
    // Drops the log handler first. What is left in the pipe is read below, once the process has
    // ended.
    m_process->disconnect();
    if (m_process->state() != QProcess::NotRunning) {
        // sshd gets five seconds to end by itself before it is killed, and the kill is waited for
        // as well.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // m_log outlives the process, so log() still answers after a stop.
    m_log += m_process->readAllStandardOutput();
    m_process.reset();
}

QString SftpTestServer::log()
{
    if (m_process)
        m_log += m_process->readAllStandardOutput();
    return QString::fromUtf8(m_log);
}

bool SftpTestServer::replaceHostKey()
{
    // sshd loads its host key when it starts, so a new key takes effect only through a restart. If
    // the key cannot be made, the server stays stopped.
    stop();
    return makeHostKey() && start();
}

QString SftpTestServer::hostKeyText() const
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                  m_dir.filePath(QStringLiteral("host_ed25519.pub"))});
    if (!keygen.waitForFinished(10'000))
        return {};
    // "256 SHA256:… velmo-test (ED25519)"
    const auto parts = QString::fromUtf8(keygen.readAllStandardOutput()).split(QLatin1Char(' '));
    // For "256 SHA256:abc velmo-test (ED25519)" the second part is "SHA256:abc", and the result is
    // "ssh-ed25519 SHA256:abc". Output with fewer than two parts gives an empty text.
    return parts.size() >= 2 ? QStringLiteral("ssh-ed25519 ") + parts[1] : QString();
}

bool SftpTestServer::writeFile(const QString &relativePath, const QByteArray &bytes) const
{
    const QString path = m_root + QLatin1Char('/') + relativePath;
    // Missing parent folders are made first, so "a/b/c.txt" works in an empty share. An existing
    // file is replaced.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Closing writes out the buffered bytes, so the content is on disk before the call returns.
    // The mode set next lets the session's user read the file even when the tests run as root.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);
    return true;
}

bool SftpTestServer::makeFolder(const QString &relativePath) const
{
    const QString path = m_root + QLatin1Char('/') + relativePath;
    if (!QDir().mkpath(path))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return true;
}

} // namespace velmo::test
