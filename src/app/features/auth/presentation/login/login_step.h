#pragma once

#include <QObject>
#include <QQmlEngine>

namespace velmo::auth {

// The steps of the login screen, by name: LoginStep.ServerList in QML.
namespace LoginStep {
Q_NAMESPACE
QML_ELEMENT

enum Step {
    ServerList,    // the configured sources
    SelectService, // the choice of the kind of source to add
    JellyfinUrl,   // the Jellyfin address and the servers found nearby
    JellyfinLogin, // Quick Connect or password at the validated address
    FtpSftpForm,   // the connection data of an FTP or SFTP share
};
Q_ENUM_NS(Step)

} // namespace LoginStep

} // namespace velmo::auth
