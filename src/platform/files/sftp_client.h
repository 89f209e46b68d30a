#pragma once

#include "platform/files/remote_entry.h"
#include "platform/files/ssh_host_key.h"
#include "platform/result/failure.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo::files {

// Where and as whom an SFTP connection signs in. The password stays in memory only.
struct SftpLogin {
    QString host; // a name or an address; an IPv6 address without brackets
    int port = 22;
    QString user;
    QString password;
    // The key kept from an earlier connection: any other key is refused before the password is
    // sent. None: the key presented is accepted once the password has been.
    std::optional<SshHostKey> expectedHostKey;
    std::chrono::milliseconds connectTimeout{10'000};
    // A key was kept but cannot be read (an empty or damaged value): no key matches it, so every
    // connection is refused as a changed key, before the password is sent.
    bool keptKeyUnreadable = false;
};

// Receives each piece of a file as it is read; false stops the read.
using ByteSink = std::function<bool(const char *data, qsizetype size)>;

class SftpFile;

// One signed-in SSH connection with its SFTP channel. Blocking: use it from one worker thread at
// a time (never the UI thread); every call waits for the server. Closing (destruction) ends the
// channel and the connection.
class SftpConnection {
public:
    // Connects, checks the host key against login.expectedHostKey, signs in with the password
    // (or keyboard-interactive answered with it) and opens the SFTP channel.
    static Result<std::unique_ptr<SftpConnection>> open(const SftpLogin &login);
    ~SftpConnection();
    SftpConnection(const SftpConnection &) = delete;
    SftpConnection &operator=(const SftpConnection &) = delete;

    // The key the server presented (equal to the expected one when one was given).
    const SshHostKey &hostKey() const { return m_hostKey; }

    // The entries of a folder in the order the server lists them, "." and ".." included. An
    // entry is a directory only when its permission bits say so; symbolic links stay links.
    Result<QList<RemoteEntry>> listDirectory(const QString &path);
    // The entry a path names, following symbolic links.
    Result<RemoteEntry> stat(const QString &path);
    Result<std::unique_ptr<SftpFile>> openForReading(const QString &path);

    struct Handles;

private:
    SftpConnection(std::unique_ptr<Handles> handles, SshHostKey hostKey, QString where);
    Failure sftpFailure(const QString &what, const QString &path) const;

    std::unique_ptr<Handles> m_handles;
    SshHostKey m_hostKey;
    QString m_where; // "host:port", for messages
    friend class SftpFile;
};

// A remote file open for reading; belongs to the connection that opened it and must be closed
// (destroyed) before it.
class SftpFile {
public:
    ~SftpFile();
    SftpFile(const SftpFile &) = delete;
    SftpFile &operator=(const SftpFile &) = delete;

    // The entry of the open file (one round trip; the size is kept for readRange).
    Result<RemoteEntry> stat();

    // Reads from `offset` up to `length` bytes (none: to the end of the file) and hands them to
    // `sink` in order, keeping `depth` requests of `chunkSize` bytes in flight; with a
    // `firstDepth` below it, that many at first and twice as many after each round of answers
    // while even the quickest of them kept it waiting (a distant server). Stops early,
    // successfully, when the sink says so (the answers in flight are read first, so the
    // connection stays usable, and handed in order to `afterStop` when there is one; `stopping`,
    // when there is one, is told first the bytes [from, to) those answers span). The end of the
    // file before `length` is not an error.
    Result<qint64> readRange(qint64 offset, std::optional<qint64> length, const ByteSink &sink,
                             int chunkSize = 64 * 1024, int depth = 32, const ByteSink &afterStop = {},
                             const std::function<void(qint64 from, qint64 to)> &stopping = {}, int firstDepth = 0);

    // One stretch of a file to read: `length` bytes from `offset`.
    struct Piece {
        qint64 offset = 0;
        qint64 length = 0;
    };
    // Receives the bytes read at `offset`.
    using PieceSink = std::function<void(qint64 offset, const char *data, qsizetype size)>;
    // Reads every piece with all their requests of `chunkSize` bytes in flight at once (one round
    // trip for all), in the order given, and hands each answer to `sink` as it comes. Gives how
    // many bytes of each piece were read from its offset up to its first short answer (the end of
    // the file, or a hole the server left). Every answer is taken, so the connection stays usable.
    Result<QList<qint64>> readPieces(const QList<Piece> &pieces, const PieceSink &sink, int chunkSize = 64 * 1024);

    struct Handle;

private:
    friend class SftpConnection;
    SftpFile(SftpConnection &connection, std::unique_ptr<Handle> handle, QString path);

    SftpConnection &m_connection;
    std::unique_ptr<Handle> m_handle;
    QString m_path;
    std::optional<qint64> m_size; // from stat(), so a read need not ask again
};

} // namespace velmo::files
