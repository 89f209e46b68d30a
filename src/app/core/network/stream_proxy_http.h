#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velmo::network {

// The head of an HTTP request as the proxy reads it.
struct HttpRequestHead {
    QByteArray method;
    QByteArray path;  // without the query, still percent-encoded
    QByteArray query; // without "?"
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The first header of that name (any case), trimmed.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// Reads "METHOD target HTTP/1.x" and the header lines up to the blank line; none when malformed.
std::optional<HttpRequestHead> parseRequestHead(const QByteArray &head);

// The query's pairs, form-decoded ("+" is a blank); a key without "=" has the empty value.
QList<std::pair<QString, QString>> decodeQuery(const QByteArray &query);
std::optional<QString> queryValue(const QList<std::pair<QString, QString>> &pairs, const QString &key);

// What to answer for a file of `size` bytes (none: the server gave no size) and the request's
// "range" header:
//   - no "range" header, or no size (or 0): 200, the whole file from byte 0;
//   - the first range of "bytes=a-b", "bytes=a-" or "bytes=-n" (the last n bytes), its end cut
//     to the last byte: 206 with "bytes a-b/size";
//   - anything else: a range that starts at or past the end (or "-0"), one whose end lies before
//     its start, or a header that is no byte range at all: 416 with "bytes */size".
struct RangeAnswer {
    int status = 200;
    qint64 start = 0;
    // Bytes to send; none: up to the end of the file, whatever it is (no size known).
    std::optional<qint64> length;
    QByteArray contentRange; // empty when none is sent

    bool operator==(const RangeAnswer &) const = default;
};
RangeAnswer answerRange(const std::optional<QByteArray> &rangeHeader, std::optional<qint64> size);

// The first byte answerRange will choose, when it does not depend on the size: 0 without a usable
// range, the start of "bytes=a-" and "bytes=a-b"; none for a suffix range ("bytes=-n"). A start
// past the end still gets its 416 from answerRange.
std::optional<qint64> rangeStartWithoutSize(const std::optional<QByteArray> &rangeHeader);

// "content-type" by the path's extension, any case.
QByteArray contentTypeFor(const QString &path);

QByteArray statusText(int status);
// "HTTP/1.1 <status> <text>\r\n" + headers + "connection: close\r\n\r\n".
QByteArray responseHead(int status, const QList<std::pair<QByteArray, QByteArray>> &headers);

} // namespace velmo::network
