/*
 * Runs a Python FTP server as a child process and puts files in the folder it serves. start()
 * launches the script, then reads its standard output until a line with the port arrives; stop()
 * ends the process and zeroes the port. The folder and password belong to the object, not the
 * process, so files can be written before start() and outlast a restart.
 */
#include "support/ftp_test_server.h"

#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/prctl.h>

#include <csignal>

namespace velmo::test {

namespace {

QString randomPassword()
{
    QString text;
    // The alphabet has exactly 32 characters, matching the bound; change both together.
    for (int i = 0; i < 20; ++i)
        text += QLatin1Char("abcdefghijkmnpqrstuvwxyz23456789"[QRandomGenerator::global()->bounded(32)]);
    return text;
}

// pyftpdlib is a Debian package: the system's interpreter has it, a private one on PATH may not.
QString systemPython()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

} // namespace

FtpTestServer::FtpTestServer() : m_password(randomPassword())
{
    QDir(m_dir.path()).mkpath(QStringLiteral("share"));
}

FtpTestServer::~FtpTestServer()
{
    stop();
}

bool FtpTestServer::start()
{
    stop();
    const QString script = sourceDir() + QStringLiteral("/tests/support/ftp_test_server.py");
    m_process = std::make_unique<QProcess>();
    // The server goes with the test, also when the test dies.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Keeps error text out of the port parsing and available for the failure message.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(systemPython(),
                     {script, QStringLiteral("--root"), root(), QStringLiteral("--user"), user(),
                      QStringLiteral("--password"), m_password});
    if (!m_process->waitForStarted(10'000)) {
        m_error = QStringLiteral("could not start the FTP server: ") + m_process->errorString();
        return false;
    }
    QDeadlineTimer deadline(15'000);
    QByteArray output;
    while (!deadline.hasExpired()) {
        if (m_process->canReadLine() || m_process->waitForReadyRead(100)) {
            // Output accumulates because one read may end in the middle of the line.
            output += m_process->readAllStandardOutput();
            const auto at = output.indexOf("PORT ");
            const auto end = output.indexOf('\n', at);
            // The newline proves the number is complete: "PORT 2121\n" gives at 0 and end 9, so
            // the four characters from 5 are taken.
            if (at >= 0 && end > at) {
                m_port = output.mid(at + 5, end - at - 5).trimmed().toInt();
                return m_port > 0;
            }
        }
        // A script that exits early fails at once instead of using up the 15 seconds.
        if (m_process->state() != QProcess::Running)
            break;
    }
    // Must come before stop(), which destroys the process and its unread output.
    m_error = QStringLiteral("the FTP server did not start: ") + QString::fromUtf8(m_process->readAllStandardError());
    stop();
    return false;
}

void FtpTestServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // Asks politely first, and kills only after five seconds without an exit.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
    m_port = 0;
}

bool FtpTestServer::writeFile(const QString &relativePath, const QByteArray &bytes) const
{
    const QString path = root() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as failure; an existing file is replaced.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool FtpTestServer::makeFolder(const QString &relativePath) const
{
    // Also true when the folder already exists.
    return QDir().mkpath(root() + QLatin1Char('/') + relativePath);
}

} // namespace velmo::test
