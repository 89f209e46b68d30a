#include "app/core/network/stream_proxy_sftp.h"

#include "app/core/network/stream_proxy_sftp_login.h"

#include <algorithm>
#include <functional>

namespace velmo::network {

namespace {

const QString kTag = QStringLiteral("[StreamProxy] ");

std::optional<FileVersion> versionOf(const files::RemoteEntry &entry)
{
    if (!entry.size)
        return std::nullopt;
    return FileVersion{*entry.size, entry.modified};
}

// One SFTP request from its arrival to its last byte.
class SftpAnswer {
public:
    SftpAnswer(ClientSocket &client, ProxyState &state, const StreamRequest &request)
        : m_client(client), m_state(state), m_request(request),
          m_login(state, request.host, request.port, request.user, request.credentials),
          m_key(sftpFileKey(request.host, request.port, request.user, request.path, request.credentials.generation))
    {}

    void serve()
    {
        // What the other requests for the file have read stays while this one signs in and opens it.
        const auto held = m_state.sharedReads().hold(m_key);
        const auto known = m_state.readAheads().claim(m_key, deadline());
        if (known && serveKnown(*known))
            return;
        serveFromServer(known ? &*known : nullptr);
    }

private:
    std::chrono::steady_clock::time_point deadline() const
    {
        return std::chrono::steady_clock::now() + m_state.settings().connectTimeout;
    }

    // Answered from what was read ahead while that lasts: the bytes kept, then, after the file
    // was found unchanged, the server's. False when that has nothing for the request.
    bool serveKnown(const ReadAheads::Known &known)
    {
        const RangeAnswer answer = answerRange(m_request.range, known.version.size);
        // Past the known end the file itself is asked (one still being written has grown since).
        if (answer.status == 416 || !answer.length || *answer.length <= 0)
            return false;
        const SharedReads::Part &bytes = known.bytes;
        if (!m_request.head && bytes.from(answer.start, 1).isEmpty() && !bytes.isExpected(answer.start))
            return false; // nothing kept where it starts: opening the file comes first anyway
        logAnswer(m_state, m_request, answer, QStringLiteral("what was read ahead"));
        const QByteArray head = responseHead(answer.status, headersFor(m_request, answer));
        if (m_request.head) {
            m_client.send(head);
            keep();
            return true;
        }
        if (!m_client.sendHead(head)) {
            keep();
            return true;
        }
        m_answered = true;
        stream(answer.start, answer.length, bytes, [&] { return openUnchanged(known.version); });
        return true;
    }

    void serveFromServer(const ReadAheads::Known *known)
    {
        if (known)
            takeOpenFile();
        auto entry = openFile();
        if (!entry)
            return;
        const auto version = versionOf(*entry);
        if (known && version != known->version)
            forgetWhatWasKnown();
        if (entry->isDirectory()) {
            fails(m_client, m_state, "SFTP", QStringLiteral("Not a file: ") + m_request.path, false, 404);
            keep();
            return;
        }
        const RangeAnswer answer = answerRange(m_request.range, entry->size);
        logAnswer(m_state, m_request, answer);
        if (answer.status == 416) {
            answerEmpty(m_client, 416, {{"content-range", answer.contentRange}});
            keep();
            return;
        }
        const QByteArray head = responseHead(answer.status, headersFor(m_request, answer));
        if (m_request.head || !m_client.sendHead(head)) {
            if (m_request.head)
                m_client.send(head);
            keep();
            return;
        }
        m_answered = true;
        std::optional<SharedReads::Part> shared;
        if (version && answer.length)
            shared.emplace(m_state.sharedReads().join(m_key, *version));
        stream(answer.start, answer.length, shared, {});
    }

    // The file open (the read-ahead's, or opened here on a kept or a new connection) and its entry
    // read through the handle; a failure is answered (when nothing was) and logged.
    std::optional<files::RemoteEntry> openFile()
    {
        bool kept = m_connection != nullptr;
        if (!m_connection) {
            m_connection = m_login.takeKept();
            kept = m_connection != nullptr;
        }
        if (!m_connection && !connect())
            return std::nullopt;
        auto entry = openAndStat();
        if (!entry && kept) {
            // The server may have closed a connection kept idle: once more on a new one.
            if (!connect())
                return std::nullopt;
            entry = openAndStat();
        }
        m_login.holdFirstKey(*m_connection);
        if (!entry) {
            failsWith(m_client, m_state, "SFTP", entry.error(), m_answered);
            m_file.reset();
            m_connection.reset();
            return std::nullopt;
        }
        return *entry;
    }

    // Opened first and asked for its entry through the handle: one round trip fewer before the
    // first byte than a stat of the path.
    Result<files::RemoteEntry> openAndStat()
    {
        if (!m_file) {
            auto opened = m_connection->openForReading(m_request.path);
            if (!opened)
                return std::unexpected(opened.error());
            m_file = std::move(*opened);
        }
        auto entry = m_file->stat();
        if (!entry)
            m_file.reset();
        return entry;
    }

    bool connect()
    {
        m_file.reset();
        m_connection.reset();
        auto opened = m_login.open();
        if (!opened) {
            fails(m_client, m_state, "SFTP", opened.error().message(), m_answered);
            return false;
        }
        m_connection = std::move(*opened);
        return true;
    }

    // Before anything of the server's follows what was read ahead: the file is still that one,
    // else its answer is cut short (whatever follows would be of another version) and what was
    // learnt of it is forgotten. Its own handle tells, since what follows comes through it.
    bool openUnchanged(const FileVersion &known)
    {
        takeOpenFile();
        const auto entry = openFile();
        if (!entry)
            return false;
        if (versionOf(*entry) == known)
            return true;
        m_state.log("w",
                    kTag + m_request.where()
                        + QStringLiteral(" has changed since it was read ahead; its answer is cut short"));
        forgetWhatWasKnown();
        keep();
        return false;
    }

    // The read-ahead's open file, once it has read what it reads, when no other request has
    // taken it: no open, and no sign-in.
    void takeOpenFile()
    {
        if (m_connection)
            return;
        if (auto opened = m_state.readAheads().takeFile(m_key, deadline())) {
            m_connection = std::move(opened->connection);
            m_file = std::move(opened->file);
        }
    }

    void forgetWhatWasKnown()
    {
        const auto dropped = m_state.readAheads().drop(m_key);
        m_state.sharedReads().forget(m_key);
    }

    // From `at`, `left` bytes (none: to the end): what the other requests for the file have just
    // read goes first, at once, and what one is still taking from the server is waited for; the
    // server is asked only for the rest, once `beforeServer` (when given) agrees.
    void stream(qint64 at, std::optional<qint64> left, std::optional<SharedReads::Part> shared,
                const std::function<bool()> &beforeServer)
    {
        if (shared && left) {
            const auto until = deadline();
            for (auto pieces = shared->awaitFrom(at, *left, until); !pieces.isEmpty() && *left > 0;
                 pieces = shared->awaitFrom(at, *left, until)) {
                for (const QByteArray &piece : pieces) {
                    if (piece.size() == *left)
                        announceReturn();
                    if (!m_client.send(piece.constData(), piece.size())) {
                        keep();
                        return;
                    }
                    at += piece.size();
                    *left -= piece.size();
                }
            }
            if (*left == 0) {
                keep();
                return;
            }
        }
        if (beforeServer && !beforeServer())
            return;
        qint64 readAt = at;
        const std::optional<qint64> end = left ? std::optional<qint64>(at + *left) : std::nullopt;
        const auto share = [&](const char *data, qsizetype bytes) {
            if (shared)
                shared->keep(readAt, data, bytes);
            readAt += bytes;
            if (end && readAt >= *end)
                announceReturn();
            return true;
        };
        // Once the client has gone, the answers still in flight are kept for the next request,
        // which waits for them.
        std::unique_ptr<SharedReads::Expected> expected;
        const auto &settings = m_state.settings();
        const auto read = m_file->readRange(
            at, left,
            [&](const char *data, qsizetype bytes) { return share(data, bytes) && m_client.send(data, bytes); },
            settings.sftpReadSize, settings.sftpReadDepth, share,
            [&](qint64 from, qint64 to) {
                announceReturn();
                if (shared)
                    expected = shared->expect(from, to);
            },
            settings.sftpFirstReadDepth);
        expected.reset();
        if (!read) {
            fails(m_client, m_state, "SFTP", read.error().message(), true);
            return;
        }
        keep();
    }

    // Announced as soon as the last byte is about to leave, since the player asks again at once.
    void announceReturn()
    {
        if (!m_returning && m_connection)
            m_returning = m_login.returning();
    }

    void keep()
    {
        m_file.reset(); // the file goes before its connection is handed on
        m_login.keep(std::move(m_connection));
        m_returning.reset();
    }

    ClientSocket &m_client;
    ProxyState &m_state;
    const StreamRequest &m_request;
    SftpShareLogin m_login;
    const QString m_key;
    std::unique_ptr<files::SftpConnection> m_connection;
    std::unique_ptr<files::SftpFile> m_file; // of m_connection, so declared after it
    std::shared_ptr<const void> m_returning;
    bool m_answered = false; // the head has gone: a failure can only cut the answer short
};

// The file opened ahead, on a kept or a new connection, and its version.
struct OpenedAhead {
    ReadAheads::Opened opened;
    FileVersion version;
    ReadAheads::Clock::time_point readAt;
};

// None when that fails (logged) or it is no file to read ahead.
std::optional<OpenedAhead> openAhead(ProxyState &state, const SftpReadAhead &target)
{
    SftpShareLogin login(state, target.host, target.port, target.user, target.credentials);
    auto connection = login.takeKept();
    const bool kept = connection != nullptr;
    const auto connect = [&] {
        connection.reset();
        auto opened = login.open();
        if (opened)
            connection = std::move(*opened);
        else
            state.log("e",
                      kTag + QStringLiteral("Error in SFTP read-ahead of ") + target.where() + QStringLiteral(": ")
                          + opened.error().message());
        return connection != nullptr;
    };
    if (!connection && !connect())
        return std::nullopt;
    auto file = connection->openForReading(target.path);
    if (!file && kept && !isMissing(file.error())) {
        // The server may have closed a connection kept idle: once more on a new one.
        if (!connect())
            return std::nullopt;
        file = connection->openForReading(target.path);
    }
    login.holdFirstKey(*connection);
    if (!file) {
        // The player's request says what is wrong, if anything is.
        state.log("d", kTag + QStringLiteral("Not read ahead: ") + file.error().message());
        if (isMissing(file.error()))
            login.keep(std::move(connection));
        return std::nullopt;
    }
    const auto readAt = ReadAheads::Clock::now();
    const auto entry = (*file)->stat();
    const auto version = entry ? versionOf(*entry) : std::nullopt;
    if (!version || version->size <= 0 || entry->isDirectory()) {
        file->reset();
        if (entry)
            login.keep(std::move(connection));
        return std::nullopt;
    }
    return OpenedAhead{{std::move(connection), std::move(*file)}, *version, readAt};
}

// The stretches read ahead, in the order a player asks for them: the first answer (the head of
// the container), the end (its index, often), the rest of the start.
QList<files::SftpFile::Piece> piecesToRead(qint64 size, qint64 startBytes, qint64 endBytes, qint64 firstAnswer)
{
    const qint64 start = std::min(size, startBytes);
    const qint64 end = std::max(start, size - endBytes);
    const qint64 first = std::min(start, firstAnswer);
    QList<files::SftpFile::Piece> pieces{{0, first}};
    if (end < size)
        pieces.append({end, size - end});
    if (first < start)
        pieces.append({first, start - first});
    return pieces;
}

} // namespace

void serveSftp(ClientSocket &client, ProxyState &state, const StreamRequest &request)
{
    SftpAnswer(client, state, request).serve();
}

QString SftpReadAhead::where() const
{
    return QStringLiteral("sftp://") + host + QLatin1Char(':') + QString::number(port) + path;
}

void readAheadSftp(ProxyState &state, const SftpReadAhead &target)
{
    const QString key = sftpFileKey(target.host, target.port, target.user, target.path, target.credentials.generation);
    ReadAheads &aheads = state.readAheads();
    auto ahead = openAhead(state, target);
    const auto pieces = ahead ? piecesToRead(ahead->version.size, state.settings().readAheadStartBytes,
                                             state.settings().readAheadEndBytes, state.settings().sftpReadSize)
                              : QList<files::SftpFile::Piece>();
    if (ahead) {
        SharedReads::Part bytes = state.sharedReads().join(key, ahead->version);
        // Announced before the version is known, so that a request waits for them rather than
        // ask the server.
        std::vector<std::unique_ptr<SharedReads::Expected>> coming;
        for (const auto &piece : pieces)
            coming.push_back(bytes.expect(piece.offset, piece.offset + piece.length));
        if (aheads.know(key, target.ticket, {ahead->version, ahead->readAt, bytes})) {
            const auto read = ahead->opened.file->readPieces(
                pieces, [&](qint64 offset, const char *data, qsizetype size) { bytes.keep(offset, data, size); },
                state.settings().sftpReadSize);
            if (!read) {
                state.log("e",
                          kTag + QStringLiteral("Error in SFTP read-ahead of ") + target.where() + QStringLiteral(": ")
                              + read.error().message());
                ahead.reset();
            } else {
                for (qsizetype i = 0; ahead && i < pieces.size(); ++i) {
                    if (read->at(i) != pieces[i].length) {
                        // Shorter than it said it was: changed while it was read.
                        state.log("d", kTag + target.where() + QStringLiteral(" changed while it was read ahead"));
                        state.sharedReads().forget(key);
                        ahead.reset();
                    }
                }
            }
        }
    }
    if (ahead && state.stopping())
        ahead.reset();
    // Whatever became of it, the requests waiting for it go on.
    const bool found = ahead.has_value();
    const auto finished =
        aheads.finish(key, target.ticket, ahead ? std::optional(std::move(ahead->opened)) : std::nullopt);
    if (finished.kept) {
        qint64 read = 0;
        for (const auto &piece : pieces)
            read += piece.length;
        state.log("d",
                  kTag + QStringLiteral("Read ahead ") + QString::number(read) + QStringLiteral(" bytes of ")
                      + target.where());
    } else if (found) {
        state.log("d",
                  kTag + QStringLiteral("Dropped the read-ahead of ") + target.where()
                      + QStringLiteral(": the share's credentials changed, or the file did"));
    }
}

} // namespace velmo::network
