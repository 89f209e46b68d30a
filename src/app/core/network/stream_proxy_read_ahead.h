#pragma once

#include "app/core/network/stream_proxy_shared_reads.h"
#include "platform/files/sftp_client.h"

#include <QDeadlineTimer>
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
// A read-ahead opens the file, makes its version known (from then on requests take it, and the
// bytes in SharedReads as they come), reads, and ends with the open file, which the first request
// that needs the server takes. What was learnt is trusted for `lifetime` from when it was read:
// it says nothing certain of the file after that. Keys name a file under one set of its share's
// credentials; when they change, what was read under the old ones is forgotten, also a read-ahead
// that ends after the change.
class ReadAheads {
public:
    using Clock = std::chrono::steady_clock;

    // What a read-ahead learnt of the file.
    struct Known {
        FileVersion version;
        Clock::time_point readAt; // when the version was read
        SharedReads::Part bytes;  // the bytes read ahead, and those on their way
    };
    // The read-ahead's open file.
    struct Opened {
        std::unique_ptr<files::SftpConnection> connection;
        std::unique_ptr<files::SftpFile> file; // of `connection`, so declared after it: closed first
    };

    explicit ReadAheads(std::chrono::milliseconds lifetime) : m_lifetime(lifetime) {}

    // Announces a read-ahead of `file` (a key of sftpFileKey) of `share` under the credentials of
    // `generation`, and gives its ticket; none when one is on its way already, or its open file is
    // still to be taken.
    std::optional<quint64> begin(const QString &share, quint64 generation, const QString &file);
    // The read-ahead of that ticket knows the version: requests take it from now on. False when it
    // is no longer wanted (the file was dropped, or the credentials changed).
    bool know(const QString &file, quint64 ticket, Known known);
    // Ends the read-ahead of that ticket with its open file (none: it failed). Gives back what is
    // not kept (all of it once the file was dropped or the credentials changed), to be closed.
    struct Finished {
        bool kept = false;
        std::optional<Opened> released;
    };
    Finished finish(const QString &file, quint64 ticket, std::optional<Opened> opened);

    // What is known of `file` while it is trusted, waiting (until `deadline` at most) while it is
    // being opened.
    std::optional<Known> claim(const QString &file, Clock::time_point deadline);
    // The open file for the first request that needs the server, waiting (until `deadline` at
    // most) while it is being read; none once taken, or when there is none to take.
    std::optional<Opened> takeFile(const QString &file, Clock::time_point deadline);

    // Forgets `file`: it has changed since it was read.
    std::vector<Opened> drop(const QString &file);
    // The share's credentials are now those of `generation`: forgets what was read under others.
    std::vector<Opened> changeCredentials(const QString &share, quint64 generation);
    // Forgets what is no longer trusted.
    std::vector<Opened> expired();
    std::vector<Opened> dropAll();

private:
    enum class Stage { Opening, Reading, Read };
    struct Entry {
        QString share;
        quint64 generation = 0;
        quint64 ticket = 0;
        Stage stage = Stage::Opening;
        std::optional<Known> known;   // from Reading on (while Opening anew: the last one's)
        std::optional<Opened> opened; // once Read, until taken
    };
    using Entries = std::map<QString, Entry>;

    bool trusted(const Known &known, Clock::time_point now) const { return now - known.readAt <= m_lifetime; }
    // The entry of that ticket, when it is still wanted.
    Entries::iterator current(const QString &file, quint64 ticket);
    Entries::iterator erase(Entries::iterator entry, std::vector<Opened> &released);
    // With m_mutex held: the entry of `file` once `ready` takes its stage, waiting for that (until
    // `until` at most); end() when there is none, or none in time.
    template <class Ready>
    Entries::iterator await(const QString &file, const QDeadlineTimer &until, Ready ready);

    const std::chrono::milliseconds m_lifetime;
    QMutex m_mutex;
    QWaitCondition m_changed;
    Entries m_files;
    QHash<QString, quint64> m_generations; // by share: the credentials in force
    quint64 m_lastTicket = 0;
    std::vector<Opened> m_closing; // untaken files of read-aheads begun anew, for expired()
};

// The key of one SFTP file of one share under the credentials of `generation`, the same for
// ReadAheads and SharedReads.
QString sftpFileKey(const QString &host, int port, const QString &user, const QString &path, quint64 generation);

} // namespace velmo::network
