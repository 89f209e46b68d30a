/*
 * Redirects the per-user folders through environment variables, which count for the whole process,
 * so an IsolatedUserDirs must exist before the code under test asks for a folder.
 */
#include "support/test_env.h"

#include <QDir>
#include <QStandardPaths>

namespace velmo::test {

// The old values are read in the initialiser list, before the body overwrites them, for the
// destructor to put back.
IsolatedUserDirs::IsolatedUserDirs()
    : m_oldHome(qgetenv("HOME")), m_oldXdgData(qgetenv("XDG_DATA_HOME")), m_oldXdgConfig(qgetenv("XDG_CONFIG_HOME"))
{
    // Creates home and its Documents folder. The data and config folders are only named, not made.
    QDir(m_dir.path()).mkpath(QStringLiteral("home/Documents"));
    qputenv("HOME", (m_dir.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (m_dir.path() + QStringLiteral("/home/Documents")).toUtf8());
}

IsolatedUserDirs::~IsolatedUserDirs()
{
    qputenv("HOME", m_oldHome);
    qputenv("XDG_DATA_HOME", m_oldXdgData);
    qputenv("XDG_CONFIG_HOME", m_oldXdgConfig);
    qunsetenv("XDG_DOCUMENTS_DIR");
}

QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("VELMO_SOURCE_DIR"));
}

} // namespace velmo::test
