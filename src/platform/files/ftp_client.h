#pragma once

#include "platform/files/remote_entry.h"
#include "platform/files/sftp_client.h"
#include "platform/result/failure.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo::files {

// Where and as whom an FTP connection signs in. The password stays in memory only.
struct FtpLogin {
    QString host; // a name or an address; an IPv6 address without brackets
    int port = 21;
    QString user;
    QString password;
    // For connecting and for each answer of the server.
    std::chrono::milliseconds timeout{10'000};
};

// An FTP client over libcurl. Blocking: use it from one worker thread at a time (never the UI
// thread). It signs in on its first call and keeps the control connection for the next ones;
// destruction ends it.
class FtpClient {
public:
    explicit FtpClient(FtpLogin login);
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // Changes into the folder and lists it, in the server's order ("." and ".." as listed). A
    // folder the server refuses to change into fails with Kind::NotFound.
    Result<QList<RemoteEntry>> listDirectory(const QString &path);
    // The file's size (the SIZE command); none when the server does not tell it.
    Result<std::optional<qint64>> fileSize(const QString &path);
    // Streams the bytes from `offset` to `lastByte` inclusive (none: to the end) into `sink` as
    // they arrive: REST, then RETR cut off after the last byte. Stopping early through the sink
    // succeeds. Returns the bytes delivered.
    Result<qint64> readRange(const QString &path, qint64 offset, std::optional<qint64> lastByte, const ByteSink &sink);
    // Streams from `offset` to the end in one transfer, learning the size on the way: `begin` is
    // told the file's size (none when the server does not say) once, before the first byte
    // reaches `sink` (for nothing left to read: when the transfer is over), and stops it by
    // returning false. An offset at or past the end delivers nothing. Returns the bytes delivered.
    Result<qint64> readFrom(const QString &path, qint64 offset,
                            const std::function<bool(std::optional<qint64> size)> &begin, const ByteSink &sink);

    struct Handle;

private:
    QByteArray urlOf(const QString &path) const;
    Failure failureOf(int code, const QString &path) const;
    Failure notStarted() const;

    FtpLogin m_login;
    QString m_where;
    std::unique_ptr<Handle> m_handle;
};

} // namespace velmo::files
