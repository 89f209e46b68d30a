#pragma once

#include <QString>
#include <QTemporaryDir>

namespace velmo::test {

// Points the standard per-user folders (app data, documents, config) into a fresh temporary
// folder for the life of the object, so tests never touch the real user's files.
class IsolatedUserDirs {
public:
    IsolatedUserDirs();
    ~IsolatedUserDirs();
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldXdgData;
    QByteArray m_oldXdgConfig;
};

// The source tree (for fixtures), from the VELMO_SOURCE_DIR environment variable set by CTest.
QString sourceDir();

} // namespace velmo::test
