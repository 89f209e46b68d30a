/*
 * Parses request heads and queries, works out byte ranges and writes response heads, all as plain
 * functions on byte arrays without sockets or shared state. A request passes through
 * parseRequestHead, then decodeQuery and queryValue; its range header is kept as text until a file
 * size is at hand. answerRange then fixes status, start and length together, and
 * rangeStartWithoutSize reuses its rules so that both agree on the first byte. responseHead puts
 * the result into HTTP form.
 */
#include "app/core/network/stream_proxy_http.h"

#include <limits>

namespace velmo::network {

std::optional<QByteArray> HttpRequestHead::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

std::optional<HttpRequestHead> parseRequestHead(const QByteArray &head)
{
    // Split at the line feed; the carriage return goes with the trimming of each line, so bare
    // line feeds are accepted too.
    const auto lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const auto requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !requestLine[1].startsWith('/'))
        return std::nullopt;
    HttpRequestHead request;
    request.method = requestLine[0];
    const QByteArray &target = requestLine[1];
    const auto question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const auto colon = line.indexOf(':');
        // One line without a colon, or with nothing before it, makes the whole head malformed.
        if (colon <= 0)
            return std::nullopt;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return request;
}

QList<std::pair<QString, QString>> decodeQuery(const QByteArray &query)
{
    QList<std::pair<QString, QString>> pairs;
    const auto decode = [](QByteArray text) {
        // Plus signs go first, so that an encoded one survives: "a+b%2Bc" becomes "a b+c".
        text.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
    };
    // The query is split before decoding, so "%26" and "%3D" stay part of a value. Only the first
    // "=" separates: "path=/a=b" gives the value "/a=b".
    for (const auto &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const auto equals = pair.indexOf('=');
        if (equals < 0)
            pairs.append({decode(pair), QString()});
        else
            pairs.append({decode(pair.left(equals)), decode(pair.mid(equals + 1))});
    }
    return pairs;
}

std::optional<QString> queryValue(const QList<std::pair<QString, QString>> &pairs, const QString &key)
{
    for (const auto &[name, value] : pairs)
        if (name == key)
            return value;
    return std::nullopt;
}

namespace {

std::optional<qint64> decimal(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // toLongLong alone would also take a sign or surrounding blanks, as in "+5"; a range has
    // digits only. A number too large for 64 bits fails below and counts as no number.
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

RangeAnswer answerRange(const std::optional<QByteArray> &rangeHeader, std::optional<qint64> size)
{
    // Keeps its defaults of status 200 and start 0; the length stays unset unless a size is known.
    RangeAnswer whole;
    if (!size || *size < 1)
        return whole; // nothing to cut a range from: the whole body, however long it is
    whole.length = *size;
    if (!rangeHeader)
        return whole;
    RangeAnswer unsatisfiable;
    unsatisfiable.status = 416;
    unsatisfiable.length = 0;
    unsatisfiable.contentRange = "bytes */" + QByteArray::number(*size);
    const QByteArray header = rangeHeader->trimmed();
    if (!header.toLower().startsWith("bytes="))
        return unsatisfiable;
    // Of several ranges the first is answered alone: "bytes=0-1,5-9" gives bytes 0 to 1.
    const QByteArray first = header.mid(6).split(',').first().trimmed();
    const auto dash = first.indexOf('-');
    if (dash < 0)
        return unsatisfiable;
    const QByteArray fromText = first.left(dash).trimmed();
    const QByteArray toText = first.mid(dash + 1).trimmed();
    const auto from = decimal(fromText);
    const auto to = decimal(toText);
    // A part that is there must be a number; at least one must be there.
    if ((!fromText.isEmpty() && !from) || (!toText.isEmpty() && !to) || (!from && !to))
        return unsatisfiable;
    const qint64 last = *size - 1;
    RangeAnswer answer;
    answer.status = 206;
    qint64 end = last;
    if (!from) {
        if (*to == 0)
            return unsatisfiable;
        // The last n bytes: with size 1000, "-200" starts at 800, and "-5000" starts at 0 and
        // covers the whole file.
        answer.start = std::max<qint64>(0, *size - *to);
    } else {
        // With size 1000, "900-2000" passes and is cut to 900-999, while "1000-" and "5-3" are
        // refused.
        if ((to && *to < *from) || *from > last)
            return unsatisfiable;
        answer.start = *from;
        if (to)
            end = std::min(*to, last);
    }
    // Both ends are inclusive, hence the one more: 900 to 999 is 100 bytes.
    answer.length = end - answer.start + 1;
    answer.contentRange =
        "bytes " + QByteArray::number(answer.start) + "-" + QByteArray::number(end) + "/" + QByteArray::number(*size);
    return answer;
}

std::optional<qint64> rangeStartWithoutSize(const std::optional<QByteArray> &rangeHeader)
{
    // With the largest size, only a suffix range starts anywhere but where it says.
    constexpr qint64 huge = std::numeric_limits<qint64>::max() / 2;
    // "bytes=-500" gives a start of huge - 500 and a length of 500, which add up to huge.
    // "bytes=500-" reaches the same sum, so the leading dash has to tell the two apart. A 206
    // comes only from a present header, which makes reading rangeHeader below valid.
    const RangeAnswer answer = answerRange(rangeHeader, huge);
    if (answer.status == 206 && answer.start > 0 && answer.start + *answer.length == huge
        && rangeHeader->trimmed().mid(6).trimmed().startsWith('-'))
        return std::nullopt;
    return answer.start;
}

QByteArray contentTypeFor(const QString &path)
{
    static const std::pair<const char *, const char *> types[] = {
        {".mp4", "video/mp4"},       {".mkv", "video/x-matroska"}, {".avi", "video/x-msvideo"},
        {".mov", "video/quicktime"}, {".webm", "video/webm"},      {".ts", "video/mp2t"},
        {".mp3", "audio/mpeg"},      {".flac", "audio/flac"},      {".m4a", "audio/mp4"},
    };
    for (const auto &[extension, type] : types)
        if (path.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return type;
    return "application/octet-stream";
}

QByteArray statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    // Also covers 500 itself; a new status needs its own case, or it goes out with this text.
    default:
        return "Internal Server Error";
    }
}

QByteArray responseHead(int status, const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + statusText(status) + "\r\n";
    // Names and values are written as they are, so none may contain a line break.
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "connection: close\r\n\r\n";
    return head;
}

} // namespace velmo::network
