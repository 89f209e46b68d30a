#pragma once

#include "platform/result/failure.h"

namespace velmo::files {

// Why an FTP or SFTP operation failed. The message names the server and the path, never a
// password; it is redacted like every Error.
class FileShareError : public Error {
public:
    enum class Kind {
        Connect,        // no connection (refused, unreachable, name not found)
        Timeout,        // the server did not answer in time
        Authentication, // user name or password refused
        HostKeyChanged, // the SFTP server presented another host key than the one kept
        NotFound,       // no such file or folder
        Refused,        // the server refused access to the file or folder
        Protocol,       // anything else the server or the library reported
        Cancelled,      // the caller stopped the transfer
    };

    FileShareError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// "host:port", or "[host]:port" for an IPv6 address, as messages name a server.
QString endpointText(const QString &host, int port);

// A Failure whose message and cause are the error.
Failure shareFailure(FileShareError::Kind kind, QString message);

} // namespace velmo::files
