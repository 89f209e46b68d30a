#pragma once

#include "app/core/network/stream_proxy_shared_reads.h"
#include "platform/files/sftp_client.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmo::network {

// The SFTP files opened and partly read before the player asked for them. A player's first
// requests for a file are its start, its end and its start again; each costs round trips to the
// server (open, size, reads) that can be made while the player is still starting.
//
// For each file: its version, its first and last bytes (held in SharedReads while this knows
// them) and, until a request takes them, the open file and its connection. What was learnt is
// trusted for `lifetime` from when it was read: it says nothing certain of the file after that.
// Keys name a file under one set of its share's credentials; when they change, what was read
// under the old ones is forgotten, also a read-ahead that ends after the change.
class ReadAheads {
public:
    using Clock = std::chrono::steady_clock;

    // What one read-ahead found.
    struct Found {
        FileVersion version;
        Clock::time_point readAt; // when the version was read
        std::optional<SharedReads::Part> bytes;
        std::unique_ptr<files::SftpConnection> connection;
        std::unique_ptr<files::SftpFile> file; // of `connection`, so declared after it: closed first
    };

    explicit ReadAheads(std::chrono::milliseconds lifetime) : m_lifetime(lifetime) {}

    // Announces a read-ahead of `file` (a key of sftpFileKey) of `share` under the credentials of
    // `generation`, and gives its ticket; none when one is on its way already, or its open file is
    // still to be taken.
    std::optional<quint64> begin(const QString &share, quint64 generation, const QString &file);
    // Ends the read-ahead of that ticket with what it found (none: it failed). Gives back what it
    // does not keep (all of it once the file was dropped or the credentials changed), to be closed.
    struct Finished {
        bool kept = false;
        std::vector<Found> released;
    };
    Finished finish(const QString &file, quint64 ticket, std::optional<Found> found);

    // What is known of `file` while it is trusted, waiting (until `deadline` at most) while it is
    // being read ahead. The first request to ask gets the open file and its connection too.
    std::optional<Found> claim(const QString &file, Clock::time_point deadline);

    // Forgets `file`: it has changed since it was read.
    std::vector<Found> drop(const QString &file);
    // The share's credentials are now those of `generation`: forgets what was read under others.
    std::vector<Found> changeCredentials(const QString &share, quint64 generation);
    // Forgets what is no longer trusted.
    std::vector<Found> expired();
    std::vector<Found> dropAll();

private:
    struct Entry {
        QString share;
        quint64 generation = 0;
        quint64 ticket = 0;
        bool onItsWay = true;
        std::optional<Found> found; // the last one; its open file gone once taken
    };

    bool trusted(const Found &found, Clock::time_point now) const { return now - found.readAt <= m_lifetime; }
    static void release(std::vector<Found> &into, Entry &entry);

    const std::chrono::milliseconds m_lifetime;
    QMutex m_mutex;
    QWaitCondition m_finished;
    std::map<QString, Entry> m_files;
    QHash<QString, quint64> m_generations; // by share: the credentials in force
    quint64 m_lastTicket = 0;
};

// The key of one SFTP file of one share under the credentials of `generation`, the same for
// ReadAheads and SharedReads.
QString sftpFileKey(const QString &host, int port, const QString &user, const QString &path, quint64 generation);

} // namespace velmo::network
