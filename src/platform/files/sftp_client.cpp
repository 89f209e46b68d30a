/*
 * Signs in to an SSH server, lists and describes remote files over SFTP, and reads their contents
 * with several requests in flight. SftpConnection::open() runs its steps in a fixed order: load
 * libssh, connect, check the host key, sign in, start the SFTP channel; a failure at one step ends
 * the attempt. Files opened from a connection share its channel and its last error, so the
 * connection must outlive them. Reads send requests ahead and take the answers in the order asked,
 * because answers left queued would disturb the next read on the same channel.
 */
#include "platform/files/sftp_client.h"

#include "platform/files/file_share_error.h"
#include "platform/files/ssh_library.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <vector>

namespace velmo::files {

namespace {

using Kind = FileShareError::Kind;

// libssh, once a connection has loaded it: nothing is called before one has.
const SshLibrary &libssh()
{
    return **SshLibrary::load();
}

// Closes the connection if it is still up, then frees the session. unique_ptr calls its deleter
// for non-null pointers only, so an empty SessionPtr never touches libssh, even when the library
// could not be loaded.
struct SessionDeleter {
    void operator()(ssh_session session) const
    {
        if (libssh().ssh_is_connected(session))
            libssh().ssh_disconnect(session);
        libssh().ssh_free(session);
    }
};
struct SftpDeleter {
    void operator()(sftp_session sftp) const { libssh().sftp_free(sftp); }
};
struct DirDeleter {
    void operator()(sftp_dir dir) const { libssh().sftp_closedir(dir); }
};
// The name and the other strings are freed along with the attributes, so whatever is needed from
// them has to be copied first, as listDirectory() does.
struct AttributesDeleter {
    void operator()(sftp_attributes attributes) const { libssh().sftp_attributes_free(attributes); }
};
struct KeyDeleter {
    void operator()(ssh_key key) const { libssh().ssh_key_free(key); }
};
// ssh_clean_pubkey_hash takes the address of the pointer because it also sets it to null; here
// that is the deleter's own copy.
struct HashDeleter {
    void operator()(unsigned char *hash) const { libssh().ssh_clean_pubkey_hash(&hash); }
};
struct TextDeleter {
    void operator()(char *text) const { libssh().ssh_string_free_char(text); }
};

using SessionPtr = std::unique_ptr<ssh_session_struct, SessionDeleter>;
using SftpPtr = std::unique_ptr<sftp_session_struct, SftpDeleter>;
using DirPtr = std::unique_ptr<sftp_dir_struct, DirDeleter>;
using AttributesPtr = std::unique_ptr<sftp_attributes_struct, AttributesDeleter>;
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;
using HashPtr = std::unique_ptr<unsigned char, HashDeleter>;
using TextPtr = std::unique_ptr<char, TextDeleter>;

// Waiting longer than this for the quickest answer of a round: the server is far away.
constexpr auto kDistantAnswer = std::chrono::milliseconds(2);

// Copies the text at once: the string belongs to the session, and a later failure replaces it.
QString sessionError(ssh_session session)
{
    return QString::fromUtf8(libssh().ssh_get_error(session));
}

// Ciphers with hardware support first: streaming video is bound by decryption speed.
constexpr auto kCiphers = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
                          "aes128-ctr,aes192-ctr,aes256-ctr";

// Returns a session that is connected but has neither had its host key checked nor signed in;
// open() does both next. SessionPtr owns the session from the start, so the error path frees it.
Result<SessionPtr> connectSession(const SftpLogin &login, const QString &where)
{
    SessionPtr session(libssh().ssh_new());
    if (!session)
        return std::unexpected(shareFailure(Kind::Protocol, QStringLiteral("Could not create an SSH session")));
    const QByteArray host = login.host.toUtf8();
    const QByteArray user = login.user.toUtf8();
    unsigned int port = static_cast<unsigned int>(login.port);
    // libssh takes the timeout as whole seconds plus microseconds: 1500 ms becomes 1 and 500000,
    // 250 ms becomes 0 and 250000. The floor of 1 ms keeps the two parts from both being zero.
    const auto millis = std::max<qint64>(1, login.connectTimeout.count());
    long seconds = static_cast<long>(millis / 1000);
    long micros = static_cast<long>((millis % 1000) * 1000);
    bool processConfig = false; // the user's ~/.ssh/config is not ours to follow
    int noDelay = 1;
    ssh_session s = session.get();
    libssh().ssh_options_set(s, SSH_OPTIONS_HOST, host.constData());
    libssh().ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    libssh().ssh_options_set(s, SSH_OPTIONS_USER, user.constData());
    libssh().ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds);
    libssh().ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &micros);
    libssh().ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    // Points libssh away from the known-hosts files of the user and the system: the key is
    // compared in open() with the one the caller kept.
    libssh().ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    libssh().ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    libssh().ssh_options_set(s, SSH_OPTIONS_NODELAY, &noDelay);
    libssh().ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers);
    libssh().ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers);
    if (libssh().ssh_connect(s) != SSH_OK) {
        // The wording of the reason is what tells a time-out from other connection failures here.
        // It is read while the session still exists, since returning frees it.
        const QString reason = sessionError(s);
        const bool timedOut = reason.contains(QLatin1String("timeout"), Qt::CaseInsensitive)
            || reason.contains(QLatin1String("timed out"), Qt::CaseInsensitive);
        return std::unexpected(
            shareFailure(timedOut ? Kind::Timeout : Kind::Connect,
                         QStringLiteral("Could not connect to ") + where + QStringLiteral(": ") + reason));
    }
    return session;
}

// Reads the server's public key and reduces it to its type and SHA-256 fingerprint, the pair that
// open() compares with the kept key. It needs a connected session but no sign-in, which lets the
// check come before the password is sent.
Result<SshHostKey> presentedHostKey(ssh_session session, const QString &where)
{
    ssh_key raw = nullptr;
    if (libssh().ssh_get_server_publickey(session, &raw) != SSH_OK || !raw)
        return std::unexpected(shareFailure(Kind::Protocol, where + QStringLiteral(" presented no host key")));
    // libssh hands over ownership of the key, and further down of the hash and the text. Each goes
    // into its owner at once, so the early returns release them.
    KeyPtr key(raw);
    unsigned char *rawHash = nullptr;
    size_t hashLength = 0;
    if (libssh().ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &rawHash, &hashLength) != 0)
        return std::unexpected(shareFailure(Kind::Protocol, QStringLiteral("Could not read the host key of ") + where));
    HashPtr hash(rawHash);
    TextPtr fingerprint(libssh().ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash.get(), hashLength));
    if (!fingerprint)
        return std::unexpected(shareFailure(Kind::Protocol, QStringLiteral("Could not read the host key of ") + where));
    return SshHostKey{QString::fromUtf8(libssh().ssh_key_type_to_char(libssh().ssh_key_type(key.get()))),
                      QString::fromUtf8(fingerprint.get())};
}

// Password first; keyboard-interactive (what PAM-backed servers offer) answered with it.
Result<void> signIn(ssh_session session, const SftpLogin &login, const QString &where)
{
    const QByteArray password = login.password.toUtf8();
    // Asking without credentials comes first: it succeeds where the server wants none, and
    // otherwise the refusal brings the list of methods that ssh_userauth_list reports.
    int rc = libssh().ssh_userauth_none(session, nullptr);
    if (rc == SSH_AUTH_SUCCESS)
        return {};
    // An error leaves the set of methods empty, so neither attempt below runs and the error is
    // reported at the end.
    const int methods = rc == SSH_AUTH_ERROR ? 0 : libssh().ssh_userauth_list(session, nullptr);
    if (rc != SSH_AUTH_ERROR && (methods & SSH_AUTH_METHOD_PASSWORD))
        rc = libssh().ssh_userauth_password(session, nullptr, password.constData());
    // Runs when the password method was not offered or did not get through. An error skips it,
    // since that is a broken exchange and not a refusal.
    if (rc != SSH_AUTH_SUCCESS && rc != SSH_AUTH_ERROR && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
        rc = libssh().ssh_userauth_kbdint(session, nullptr, nullptr);
        // SSH_AUTH_INFO means the server has sent prompts, and the next kbdint call sends the
        // answers set here. A server may ask several times, and a round may hold no prompts at
        // all; the limit of 8 rounds ends a dialogue that would go on forever.
        for (int rounds = 0; rc == SSH_AUTH_INFO && rounds < 8; ++rounds) {
            const int prompts = libssh().ssh_userauth_kbdint_getnprompts(session);
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                libssh().ssh_userauth_kbdint_getprompt(session, static_cast<unsigned int>(i), &echo);
                // Only hidden prompts ask for the password.
                libssh().ssh_userauth_kbdint_setanswer(session, static_cast<unsigned int>(i),
                                                       echo ? "" : password.constData());
            }
            rc = libssh().ssh_userauth_kbdint(session, nullptr, nullptr);
        }
    }
    if (rc == SSH_AUTH_SUCCESS)
        return {};
    // An error in the exchange becomes Protocol. What remains (a denial, a partial success or
    // prompts beyond the limit) is reported as Authentication.
    if (rc == SSH_AUTH_ERROR)
        return std::unexpected(shareFailure(Kind::Protocol,
                                            QStringLiteral("Signing in to ") + where + QStringLiteral(" failed: ")
                                                + sessionError(session)));
    return std::unexpected(
        shareFailure(Kind::Authentication, where + QStringLiteral(" refused the user name or password")));
}

// Reads the kind from the POSIX mode bits, which count only if the server sent them. The mask
// keeps the type and drops the access rights: 0100644 & S_IFMT is 0100000, which is S_IFREG and
// gives File. Sockets and devices come out as Other.
RemoteEntryKind kindOf(sftp_attributes attributes)
{
    if (!(attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS))
        return RemoteEntryKind::Other;
    switch (attributes->permissions & S_IFMT) {
    case S_IFDIR:
        return RemoteEntryKind::Directory;
    case S_IFREG:
        return RemoteEntryKind::File;
    case S_IFLNK:
        return RemoteEntryKind::Symlink;
    default:
        return RemoteEntryKind::Other;
    }
}

// Fills in only what the flags mark as sent, so a missing size or time stays none instead of
// reading as 0. The name is passed in because a stat answer carries none, unlike a directory
// entry.
RemoteEntry entryOf(sftp_attributes attributes, const QString &name)
{
    RemoteEntry entry;
    entry.name = name;
    entry.kind = kindOf(attributes);
    if (attributes->flags & SSH_FILEXFER_ATTR_SIZE)
        entry.size = static_cast<qint64>(attributes->size);
    // Version 3 of the protocol (OpenSSH's) has 32-bit times; later ones 64-bit.
    if (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME)
        entry.modified = static_cast<qint64>(attributes->mtime);
    else if (attributes->flags & SSH_FILEXFER_ATTR_MODIFYTIME)
        entry.modified = static_cast<qint64>(attributes->mtime64);
    return entry;
}

} // namespace

// Members are destroyed in reverse order, so the SFTP channel goes before the session it runs on,
// also when open() fails after creating both. Swapping the two lines would free the session first.
struct SftpConnection::Handles {
    SessionPtr session;
    SftpPtr sftp;
};

// Closing the remote file goes through the connection's SFTP session, which therefore must still
// exist. A null file, left by a failed open, is skipped.
struct SftpFile::Handle {
    sftp_file file = nullptr;
    ~Handle()
    {
        if (file)
            libssh().sftp_close(file);
    }
};

SftpConnection::SftpConnection(std::unique_ptr<Handles> handles, SshHostKey hostKey, QString where)
    : m_handles(std::move(handles)), m_hostKey(std::move(hostKey)), m_where(std::move(where))
{}

SftpConnection::~SftpConnection()
{
    m_handles->sftp.reset(); // the channel before the connection
    m_handles->session.reset();
}

// Until the last line local owners hold the session, so a return at any step closes it. The caller
// gets a connection only after the sign-in and the start of SFTP have succeeded.
Result<std::unique_ptr<SftpConnection>> SftpConnection::open(const SftpLogin &login)
{
    const QString where = endpointText(login.host, login.port);
    if (const auto library = SshLibrary::load(); !library)
        return std::unexpected(shareFailure(Kind::Protocol, library.error().message()));
    auto session = connectSession(login, where);
    if (!session)
        return std::unexpected(session.error());
    auto key = presentedHostKey(session->get(), where);
    if (!key)
        return std::unexpected(key.error());
    // Checked before signing in: a server with another key never sees the password.
    if (login.keptKeyUnreadable)
        return std::unexpected(shareFailure(Kind::HostKeyChanged,
                                            QStringLiteral("Changed host key: ") + where + QStringLiteral(" presented ")
                                                + key->toString()
                                                + QStringLiteral(", and the key kept for it cannot "
                                                                 "be read; connection refused")));
    // Without an expected key there is nothing to compare, and the presented key is passed on to
    // the new connection.
    if (login.expectedHostKey && *login.expectedHostKey != *key)
        return std::unexpected(shareFailure(Kind::HostKeyChanged,
                                            QStringLiteral("Changed host key: ") + where + QStringLiteral(" presented ")
                                                + key->toString() + QStringLiteral(", not the key kept for it (")
                                                + login.expectedHostKey->toString()
                                                + QStringLiteral("); connection refused")));
    if (auto signedIn = signIn(session->get(), login, where); !signedIn)
        return std::unexpected(signedIn.error());

    auto handles = std::make_unique<Handles>();
    // The session moves into Handles before the channel is made, so a failure from here on frees
    // the two in the right order. The error text below is built before that happens.
    handles->session = std::move(*session);
    handles->sftp.reset(libssh().sftp_new(handles->session.get()));
    if (!handles->sftp || libssh().sftp_init(handles->sftp.get()) != SSH_OK)
        return std::unexpected(shareFailure(Kind::Protocol,
                                            QStringLiteral("Could not start SFTP on ") + where + QStringLiteral(": ")
                                                + sessionError(handles->session.get())));
    return std::unique_ptr<SftpConnection>(new SftpConnection(std::move(handles), std::move(*key), where));
}

// Turns the last SFTP status into a failure, so it has to be called straight after the call that
// failed, before another one replaces the status. A missing path and a denied access have kinds of
// their own; other codes become Protocol, with the session's text when there is one.
Failure SftpConnection::sftpFailure(const QString &what, const QString &path) const
{
    switch (libssh().sftp_get_error(m_handles->sftp.get())) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return shareFailure(Kind::NotFound, QStringLiteral("No such file or folder: ") + path);
    case SSH_FX_PERMISSION_DENIED:
        return shareFailure(Kind::Refused, QStringLiteral("Permission denied: ") + path);
    default:
        break;
    }
    const QString reason = sessionError(m_handles->session.get());
    return shareFailure(Kind::Protocol,
                        what + QStringLiteral(" ") + path + QStringLiteral(" on ") + m_where + QStringLiteral(" failed")
                            + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
}

// Reads the folder one entry at a time and copies each before its attributes are freed. An error
// part way discards the entries read so far.
Result<QList<RemoteEntry>> SftpConnection::listDirectory(const QString &path)
{
    const QByteArray raw = path.toUtf8();
    DirPtr dir(libssh().sftp_opendir(m_handles->sftp.get(), raw.constData()));
    if (!dir)
        return std::unexpected(sftpFailure(QStringLiteral("Listing"), path));
    QList<RemoteEntry> entries;
    for (;;) {
        AttributesPtr attributes(libssh().sftp_readdir(m_handles->sftp.get(), dir.get()));
        if (!attributes)
            break;
        entries.append(entryOf(attributes.get(), QString::fromUtf8(attributes->name)));
    }
    // sftp_readdir returns null both at the end and on an error. The directory's end flag tells
    // them apart, so a broken listing is not taken for a short one.
    if (!libssh().sftp_dir_eof(dir.get()))
        return std::unexpected(sftpFailure(QStringLiteral("Listing"), path));
    return entries;
}

// Asks by path and follows a symbolic link, so a link is described by its target.
Result<RemoteEntry> SftpConnection::stat(const QString &path)
{
    const QByteArray raw = path.toUtf8();
    AttributesPtr attributes(libssh().sftp_stat(m_handles->sftp.get(), raw.constData()));
    if (!attributes)
        return std::unexpected(sftpFailure(QStringLiteral("Reading the attributes of"), path));
    // The last part of the path serves as the name: "/a/b.txt" has its last slash at index 2 and
    // gives "b.txt", and a path without a slash is used whole.
    const auto slash = path.lastIndexOf(QLatin1Char('/'));
    return entryOf(attributes.get(), slash < 0 ? path : path.mid(slash + 1));
}

// The handle is allocated before the open call, so the remote file has an owner as soon as it
// exists. The returned file keeps a reference to this connection and has to be destroyed first.
Result<std::unique_ptr<SftpFile>> SftpConnection::openForReading(const QString &path)
{
    const QByteArray raw = path.toUtf8();
    auto handle = std::make_unique<SftpFile::Handle>();
    handle->file = libssh().sftp_open(m_handles->sftp.get(), raw.constData(), O_RDONLY, 0);
    if (!handle->file)
        return std::unexpected(sftpFailure(QStringLiteral("Opening"), path));
    return std::unique_ptr<SftpFile>(new SftpFile(*this, std::move(handle), path));
}

SftpFile::SftpFile(SftpConnection &connection, std::unique_ptr<Handle> handle, QString path)
    : m_connection(connection), m_handle(std::move(handle)), m_path(std::move(path))
{}

SftpFile::~SftpFile() = default;

// Asks through the open handle, not the path. The size is also kept in m_size, where readRange()
// takes it as the end of the file; calling this again refreshes it.
Result<RemoteEntry> SftpFile::stat()
{
    AttributesPtr attributes(libssh().sftp_fstat(m_handle->file));
    if (!attributes)
        return std::unexpected(m_connection.sftpFailure(QStringLiteral("Reading the attributes of"), m_path));
    const auto slash = m_path.lastIndexOf(QLatin1Char('/'));
    RemoteEntry entry = entryOf(attributes.get(), slash < 0 ? m_path : m_path.mid(slash + 1));
    m_size = entry.size;
    return entry;
}

// Sends the requests for all pieces before taking the first answer, so distant pieces share one
// wait. The result tells, for each piece, how many bytes from its start arrived without a gap.
// There is no depth limit here: the pieces and chunkSize together set how many requests are in
// flight.
Result<QList<qint64>> SftpFile::readPieces(const QList<Piece> &pieces, const PieceSink &sink, int chunkSize)
{
    struct Pending {
        int id;
        qsizetype piece;
        qint64 offset;
        int length;
    };
    sftp_file file = m_handle->file;
    std::vector<Pending> pending;
    bool begun = true;
    for (qsizetype i = 0; begun && i < pieces.size(); ++i) {
        const qint64 start = std::max<qint64>(0, pieces[i].offset);
        if (libssh().sftp_seek64(file, static_cast<uint64_t>(start)) != 0)
            begun = false;
        // Cuts the piece into chunks: length 100 with chunkSize 64 gives 64 bytes at 0 and 36 at
        // 64. sftp_async_read_begin moves the file position on by the size asked, so one seek for
        // each piece is enough.
        for (qint64 at = 0; begun && at < pieces[i].length; at += chunkSize) {
            const int size = static_cast<int>(std::min<qint64>(chunkSize, pieces[i].length - at));
            const int id = libssh().sftp_async_read_begin(file, static_cast<uint32_t>(size));
            if (id < 0)
                begun = false;
            else
                pending.push_back({id, i, start + at, size});
        }
    }
    // Answers come in the order asked (see readRange): each one is taken, whatever became of the
    // others, so that none is left queued.
    QList<qint64> read(pieces.size(), 0);
    std::vector<bool> whole(static_cast<size_t>(pieces.size()), true);
    std::vector<char> buffer(static_cast<size_t>(std::max(1, chunkSize)));
    bool failed = !begun;
    for (const Pending &request : pending) {
        const int got = libssh().sftp_async_read(file, buffer.data(), static_cast<uint32_t>(request.length),
                                                 static_cast<uint32_t>(request.id));
        if (got < 0) {
            failed = true;
            break; // the channel is broken: nothing more will come
        }
        // An answer of 0 is the end of the file: the sink is not called, and the piece stops
        // counting there.
        if (got > 0)
            sink(request.offset, buffer.data(), got);
        // A chunk counts only while those before it in the piece came back full. If chunks of 64
        // and 36 bring 50 and 36, the result is 50: the sink gets both at their own offsets, but
        // the second lies behind a hole.
        const auto piece = static_cast<size_t>(request.piece);
        if (whole[piece])
            read[request.piece] += got;
        whole[piece] = whole[piece] && got == request.length;
    }
    if (failed)
        return std::unexpected(m_connection.sftpFailure(QStringLiteral("Reading"), m_path));
    return read;
}

// libssh 0.10 waits for a new packet before it looks for an answer already queued, so answers
// must be taken in the order they arrive: never a plain read while requests are in flight.
Result<qint64> SftpFile::readRange(qint64 offset, std::optional<qint64> length, const ByteSink &sink, int chunkSize,
                                   int depth, const ByteSink &afterStop,
                                   const std::function<void(qint64 from, qint64 to)> &stopping, int firstDepth)
{
    // A request in flight: its libssh id, where in the file it starts and how many bytes were
    // asked for. The queue holds them in file order, which is also the order of the answers.
    struct Pending {
        int id;
        qint64 offset;
        int length;
    };
    sftp_file file = m_handle->file;
    // The error is read when this is called, not where it is defined, so it describes the call
    // that has just failed.
    const auto failure = [&] { return std::unexpected(m_connection.sftpFailure(QStringLiteral("Reading"), m_path)); };

    // No request past the end: an answer "end of file" would leave the later ones unread.
    qint64 wanted = length.value_or(std::numeric_limits<qint64>::max());
    // The size is asked for once and then kept. If the server does not give it, reading goes on to
    // the wanted length or to the first empty answer.
    if (!m_size) {
        if (AttributesPtr attributes{libssh().sftp_fstat(file)};
            attributes && (attributes->flags & SSH_FILEXFER_ATTR_SIZE))
            m_size = static_cast<qint64>(attributes->size);
    }
    if (m_size)
        wanted = std::min<qint64>(wanted, std::max<qint64>(0, *m_size - offset));
    // Of a 1000-byte file, offset 900 with length 500 leaves 100 bytes wanted. Offset 1200 leaves
    // 0 and returns before a read request is sent.
    if (wanted <= 0)
        return qint64(0);

    std::vector<char> buffer(static_cast<size_t>(chunkSize));
    std::deque<Pending> pending;
    qint64 requested = 0;
    qint64 delivered = 0;
    bool stopped = false;

    // The block on which the sink stops still counts as delivered, since the sink has been given
    // it.
    const auto deliver = [&](const char *data, qint64 size) {
        if (!sink(data, static_cast<qsizetype>(size)))
            stopped = true;
        delivered += size;
        return !stopped;
    };
    // Reads [from, from + size) with plain reads; only while nothing is in flight. False at the
    // end of the file, when the sink stopped, or on an error (set in `error`).
    std::optional<Failure> error;
    // Fills the hole behind a short answer. A plain read may bring less than asked as well, so it
    // goes on from the new position until the hole is closed.
    const auto readPlainly = [&](qint64 from, qint64 size) -> bool {
        while (size > 0) {
            if (libssh().sftp_seek64(file, static_cast<uint64_t>(from)) != 0) {
                error = failure().error();
                return false;
            }
            const auto read =
                libssh().sftp_read(file, buffer.data(), static_cast<size_t>(std::min<qint64>(size, chunkSize)));
            if (read < 0) {
                error = failure().error();
                return false;
            }
            if (read == 0 || !deliver(buffer.data(), read))
                return false;
            from += read;
            size -= read;
        }
        return true;
    };
    // More reads in flight only while even the quickest answer of a round keeps us waiting: a
    // near server answers within a fraction of a millisecond with few.
    int inFlight = firstDepth > 0 ? std::min(depth, firstDepth) : depth;
    int answered = 0;
    auto quickest = std::chrono::steady_clock::duration::max();
    const auto refill = [&]() -> bool {
        // A round is as many answers as may be in flight. The quickest wait is judged because a
        // single answer that came at once shows the queue to be deep enough.
        if (answered >= inFlight) {
            if (quickest > kDistantAnswer)
                inFlight = std::min(depth, inFlight * 2);
            answered = 0;
            quickest = std::chrono::steady_clock::duration::max();
        }
        while (static_cast<int>(pending.size()) < inFlight && requested < wanted) {
            // The last request is cut to end exactly at the wanted length: 100 bytes in chunks of
            // 64 are asked for as 64 and 36.
            const int size = static_cast<int>(std::min<qint64>(chunkSize, wanted - requested));
            const int id = libssh().sftp_async_read_begin(file, static_cast<uint32_t>(size));
            if (id < 0)
                return false;
            pending.push_back({id, offset + requested, size});
            requested += size;
        }
        return true;
    };

    if (libssh().sftp_seek64(file, static_cast<uint64_t>(offset)) != 0 || !refill())
        return failure();
    while (!pending.empty()) {
        const Pending next = pending.front();
        pending.pop_front();
        // Times just the wait for the answer, not the sink's work on it.
        const auto asked = std::chrono::steady_clock::now();
        const int got = libssh().sftp_async_read(file, buffer.data(), static_cast<uint32_t>(next.length),
                                                 static_cast<uint32_t>(next.id));
        quickest = std::min(quickest, std::chrono::steady_clock::now() - asked);
        ++answered;
        if (got < 0)
            return failure();
        if (got == 0)
            return delivered; // the file ended early (it shrank)
        // When the sink stops, stopping hears which bytes are still on their way, as a half-open
        // range: two requests of 64 bytes at 128 and 192 give 128 to 256.
        if (!deliver(buffer.data(), got)) {
            // The answers still in flight are taken, so the connection can serve another read.
            if (stopping && !pending.empty())
                stopping(pending.front().offset, pending.back().offset + pending.back().length);
            // afterStop gets the blocks behind the stopped one, and they are not added to the
            // returned count. The loop goes on even when it declines or is absent, because the
            // answers must still be taken off the channel.
            bool handing = static_cast<bool>(afterStop);
            for (const Pending &request : pending) {
                const int n = libssh().sftp_async_read(file, buffer.data(), static_cast<uint32_t>(request.length),
                                                       static_cast<uint32_t>(request.id));
                // Handed on only while they follow each other without a hole.
                handing = handing && n == request.length && afterStop(buffer.data(), n);
            }
            return delivered;
        }
        // Say chunks of 64 were asked for at 0, 64 and 128, and the first brings 40. The other two
        // answers are set aside, bytes 40 to 63 are read plainly, and then the kept answers are
        // delivered, so the sink sees the file in order.
        if (got < next.length) {
            // A short answer: take the answers in flight first, then fill the holes in order.
            struct Answer {
                Pending request;
                QByteArray data;
            };
            std::vector<Answer> answers;
            bool ended = false;
            for (const Pending &request : pending) {
                QByteArray data(request.length, Qt::Uninitialized);
                const int n = libssh().sftp_async_read(file, data.data(), static_cast<uint32_t>(request.length),
                                                       static_cast<uint32_t>(request.id));
                if (n < 0)
                    return failure();
                if (n == 0) {
                    ended = true;
                    break;
                }
                data.truncate(n);
                answers.push_back({request, std::move(data)});
            }
            pending.clear();
            // False without an error is the end of the file or a stop by the sink; both succeed
            // with the bytes delivered so far.
            if (!readPlainly(next.offset + got, next.length - got))
                return error ? Result<qint64>(std::unexpected(*error)) : Result<qint64>(delivered);
            for (const Answer &answer : answers) {
                if (!deliver(answer.data.constData(), answer.data.size()))
                    return delivered;
                // A kept answer may be short itself, so the hole behind it is filled before the
                // next one is delivered.
                const qint64 missing = answer.request.length - answer.data.size();
                if (missing > 0 && !readPlainly(answer.request.offset + answer.data.size(), missing))
                    return error ? Result<qint64>(std::unexpected(*error)) : Result<qint64>(delivered);
            }
            // The plain reads moved the file position, so it is set back behind the last request
            // before refill() sends more.
            if (ended || libssh().sftp_seek64(file, static_cast<uint64_t>(offset + requested)) != 0)
                return delivered;
        }
        // One answer taken makes room for one request; after a slow round the raised limit lets
        // more go out.
        if (!refill())
            return failure();
    }
    return delivered;
}

} // namespace velmo::files
