/*
 * Lists folders, measures files and streams byte ranges over FTP, with one libcurl easy handle for
 * the life of the client. Each public call checks that the handle exists, has prepare() wipe its
 * options and set the common ones, adds its own options and runs the transfer in the calling
 * thread. Results come back through C callbacks that write into a state object on the stack, and
 * curl's codes become typed failures in failureOf(). The handle and its error buffer are shared,
 * so two calls must not overlap.
 */
#include "platform/files/ftp_client.h"

#include "platform/files/curl_library.h"
#include "platform/files/file_share_error.h"

#include <QUrl>

namespace velmo::files {

namespace {

using Kind = FileShareError::Kind;

// libcurl, once a client has loaded it: a client without it makes no call.
const CurlLibrary &libcurl()
{
    return **CurlLibrary::load();
}

struct ListingState {
    QList<RemoteEntry> entries;
};

// curl calls this for every entry of the folder that matches the pattern. The file info belongs to
// curl and is valid only during the call, so name and size are copied. The modification time stays
// none, since it is not taken over here.
long chunkBegins(const void *info, void *user, int /*remains*/)
{
    const auto *file = static_cast<const curl_fileinfo *>(info);
    auto *state = static_cast<ListingState *>(user);
    RemoteEntry entry;
    entry.name = QString::fromUtf8(file->filename);
    switch (file->filetype) {
    case CURLFILETYPE_DIRECTORY:
        entry.kind = RemoteEntryKind::Directory;
        break;
    case CURLFILETYPE_FILE:
        entry.kind = RemoteEntryKind::File;
        break;
    case CURLFILETYPE_SYMLINK:
        entry.kind = RemoteEntryKind::Symlink;
        break;
    default:
        entry.kind = RemoteEntryKind::Other;
        break;
    }
    // Without the flag the size field holds no real value, so the entry's size stays none.
    if (file->flags & CURLFINFOFLAG_KNOWN_SIZE)
        entry.size = static_cast<qint64>(file->size);
    state->entries.append(entry);
    return CURL_CHUNK_BGN_FUNC_SKIP; // only the listing is wanted, never the files
}

// Claims the whole block as handled. A smaller number would make curl end the transfer with a
// write error.
size_t discardBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

struct RangeState {
    const ByteSink *sink = nullptr;
    qint64 delivered = 0;
    bool stopped = false;
    // readFrom: told the size before the first byte.
    CURL *curl = nullptr;
    qint64 offset = 0;
    const std::function<bool(std::optional<qint64>)> *begin = nullptr;
    bool begun = false;
};

// The file's size from what curl learnt for the transfer (the rest after `offset`).
std::optional<qint64> sizeSeen(CURL *curl, qint64 offset)
{
    // curl reports the rest of the transfer: offset 1000 with 500 bytes to come gives 1500. A
    // value of -1 means unknown and gives none.
    curl_off_t rest = -1;
    libcurl().curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &rest);
    return rest < 0 ? std::nullopt : std::optional<qint64>(offset + static_cast<qint64>(rest));
}

// Reports the size once before the first block if begin is set, then passes blocks to the sink. A
// refusal sets stopped, which is how the callers tell a wanted stop from a real write error; the
// refused block is not counted as delivered.
size_t deliverBody(char *data, size_t size, size_t count, void *user)
{
    auto *state = static_cast<RangeState *>(user);
    const size_t bytes = size * count;
    if (state->begin && !state->begun) {
        state->begun = true;
        if (!(*state->begin)(sizeSeen(state->curl, state->offset))) {
            state->stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    if (!(*state->sink)(data, static_cast<qsizetype>(bytes))) {
        state->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    state->delivered += static_cast<qint64>(bytes);
    return bytes;
}

} // namespace

// curl keeps a pointer to errorText, so the buffer sits beside the handle at a fixed heap address
// and lives until the cleanup has run.
struct FtpClient::Handle {
    CURL *curl = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    QString startError; // why there is no curl handle
    ~Handle()
    {
        if (curl)
            libcurl().curl_easy_cleanup(curl);
    }
};

// Opens no connection. A failed load is stored instead of thrown, and the next call returns it
// through notStarted().
FtpClient::FtpClient(FtpLogin login) : m_login(std::move(login)), m_handle(std::make_unique<Handle>())
{
    m_where = endpointText(m_login.host, m_login.port);
    if (const auto library = CurlLibrary::load())
        m_handle->curl = (*library)->curl_easy_init();
    else
        m_handle->startError = library.error().message();
}

FtpClient::~FtpClient() = default;

QByteArray FtpClient::urlOf(const QString &path) const
{
    QString absolute = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    // Each name percent-encoded; "/" separates them. The leading "%2F" makes the path absolute
    // from the server's root rather than from the user's login folder.
    QByteArray encoded = QUrl::toPercentEncoding(absolute, "/");
    encoded.replace(0, 1, "%2F");
    const QByteArray host =
        m_login.host.contains(QLatin1Char(':')) ? "[" + m_login.host.toUtf8() + "]" : m_login.host.toUtf8();
    return "ftp://" + host + ":" + QByteArray::number(m_login.port) + "/" + encoded;
}

Failure FtpClient::notStarted() const
{
    const QString &reason = m_handle->startError;
    return shareFailure(Kind::Protocol,
                        QStringLiteral("Could not start an FTP client")
                            + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
}

Failure FtpClient::failureOf(int code, const QString &path) const
{
    const auto curlCode = static_cast<CURLcode>(code);
    switch (curlCode) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return shareFailure(Kind::Connect, QStringLiteral("Could not connect to ") + m_where);
    case CURLE_OPERATION_TIMEDOUT:
        return shareFailure(Kind::Timeout, m_where + QStringLiteral(" did not answer in time"));
    case CURLE_LOGIN_DENIED:
        return shareFailure(Kind::Authentication, m_where + QStringLiteral(" refused the user name or password"));
    // NotFound rather than Refused: the code means that the change of folder failed, which servers
    // also answer for a folder that does not exist.
    case CURLE_REMOTE_ACCESS_DENIED:
        return shareFailure(Kind::NotFound, m_where + QStringLiteral(" refused to open the folder ") + path);
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return shareFailure(Kind::NotFound, QStringLiteral("No such file or folder: ") + path);
    case CURLE_WRITE_ERROR:
        return shareFailure(Kind::Cancelled, QStringLiteral("Reading ") + path + QStringLiteral(" was stopped"));
    default:
        break;
    }
    const QString detail = QString::fromUtf8(m_handle->errorText);
    return shareFailure(Kind::Protocol,
                        QStringLiteral("FTP error on ") + m_where + QStringLiteral(" for ") + path
                            + QStringLiteral(": ")
                            + (detail.isEmpty() ? QString::fromUtf8(libcurl().curl_easy_strerror(curlCode)) : detail));
}

namespace {

// Resetting drops the previous call's options but keeps the open connection, so the next call can
// use it again. Each caller adds its own options afterwards; set earlier they would be lost. curl
// copies the strings, so the local byte arrays may go.
void prepare(CURL *curl, const QByteArray &url, const FtpLogin &login, char *errorText)
{
    libcurl().curl_easy_reset(curl);
    const QByteArray user = login.user.isEmpty() ? QByteArray("anonymous") : login.user.toUtf8();
    const QByteArray password = login.password.toUtf8();
    const long timeout = static_cast<long>(login.timeout.count());
    libcurl().curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    libcurl().curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    libcurl().curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    libcurl().curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    libcurl().curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    // Whole seconds, at least 1: 10000 ms gives 10, while 500 ms would give 0 and is raised.
    libcurl().curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, timeout / 1000));
    libcurl().curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    libcurl().curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    // Nothing goes to standard output: curl's default writers print bodies and headers there.
    libcurl().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discardBody);
    libcurl().curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &discardBody);
    errorText[0] = '\0';
}

} // namespace

// Lets curl match "*" in the folder, so that it parses the listing and calls chunkBegins() for the
// entries. A failure part way drops the entries already collected.
Result<QList<RemoteEntry>> FtpClient::listDirectory(const QString &path)
{
    if (!m_handle->curl)
        return std::unexpected(notStarted());
    QByteArray url = urlOf(path);
    if (!url.endsWith('/'))
        url += '/';
    url += '*';
    CURL *curl = m_handle->curl;
    ListingState state;
    prepare(curl, url, m_login, m_handle->errorText);
    libcurl().curl_easy_setopt(curl, CURLOPT_WILDCARDMATCH, 1L);
    libcurl().curl_easy_setopt(curl, CURLOPT_CHUNK_BGN_FUNCTION, &chunkBegins);
    libcurl().curl_easy_setopt(curl, CURLOPT_CHUNK_DATA, &state);
    libcurl().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discardBody);
    libcurl().curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    // Limits the whole listing, not just one answer: 30 seconds for the default 10.
    libcurl().curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_login.timeout.count()) * 3);
    const CURLcode code = libcurl().curl_easy_perform(curl);
    // With a pattern, an empty folder is "nothing matched"; a missing one fails its CWD first.
    if (code == CURLE_REMOTE_FILE_NOT_FOUND && state.entries.isEmpty())
        return QList<RemoteEntry>{};
    if (code != CURLE_OK)
        return std::unexpected(failureOf(code, path));
    return state.entries;
}

// Runs a transfer without a body, so that just the size is asked for. An unknown size is a success
// with none, unlike a failed request.
Result<std::optional<qint64>> FtpClient::fileSize(const QString &path)
{
    if (!m_handle->curl)
        return std::unexpected(notStarted());
    CURL *curl = m_handle->curl;
    prepare(curl, urlOf(path), m_login, m_handle->errorText);
    libcurl().curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    libcurl().curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    const CURLcode code = libcurl().curl_easy_perform(curl);
    if (code != CURLE_OK)
        return std::unexpected(failureOf(code, path));
    curl_off_t size = -1;
    libcurl().curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    if (size < 0)
        return std::optional<qint64>();
    return std::optional<qint64>(static_cast<qint64>(size));
}

// Both ends are inclusive: offset 100 and lastByte 199 ask for "100-199", which is 100 bytes;
// without lastByte the range is "100-", to the end.
Result<qint64> FtpClient::readRange(const QString &path, qint64 offset, std::optional<qint64> lastByte,
                                    const ByteSink &sink)
{
    if (!m_handle->curl)
        return std::unexpected(notStarted());
    CURL *curl = m_handle->curl;
    RangeState state;
    state.sink = &sink;
    prepare(curl, urlOf(path), m_login, m_handle->errorText);
    const QByteArray range =
        QByteArray::number(offset) + "-" + (lastByte ? QByteArray::number(*lastByte) : QByteArray());
    libcurl().curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
    libcurl().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &deliverBody);
    libcurl().curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    libcurl().curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    libcurl().curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L * 1024L);
    const CURLcode code = libcurl().curl_easy_perform(curl);
    // Looked at before the code, because a stop by the sink makes curl return a write error.
    if (state.stopped)
        return state.delivered;
    if (code != CURLE_OK)
        return std::unexpected(failureOf(code, path));
    return state.delivered;
}

// Works like readRange() with an open end, but hands deliverBody() the begin callback, the handle
// and the offset, so that the size is learnt from the same transfer.
Result<qint64> FtpClient::readFrom(const QString &path, qint64 offset,
                                   const std::function<bool(std::optional<qint64>)> &begin, const ByteSink &sink)
{
    if (!m_handle->curl)
        return std::unexpected(notStarted());
    CURL *curl = m_handle->curl;
    RangeState state;
    state.sink = &sink;
    state.curl = curl;
    state.offset = offset;
    state.begin = &begin;
    prepare(curl, urlOf(path), m_login, m_handle->errorText);
    const QByteArray range = QByteArray::number(offset) + "-";
    libcurl().curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
    libcurl().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &deliverBody);
    libcurl().curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    libcurl().curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    libcurl().curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L * 1024L);
    const CURLcode code = libcurl().curl_easy_perform(curl);
    if (state.stopped)
        return state.delivered;
    // The second code means the offset lies past the end, which counts as nothing to read and goes
    // on to the size report below.
    if (code != CURLE_OK && code != CURLE_BAD_DOWNLOAD_RESUME)
        return std::unexpected(failureOf(code, path));
    if (!state.begun) {
        // Nothing was read: at or past the end (curl's figures then say little), or an empty file.
        const auto size = fileSize(path);
        if (!size)
            return std::unexpected(size.error());
        // The answer of begin is not needed: there is no transfer left to stop.
        begin(*size);
    }
    return state.delivered;
}

} // namespace velmo::files
