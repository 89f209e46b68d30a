/*
 * Builds the loopback address under which the proxy serves one file, with the target and the token
 * as an encoded query. For host "nas", port 22, no user and path "/a b", the query starts
 * "host=nas&port=22&user&path=%2Fa+b".
 */
#include "app/core/network/stream_address.h"

#include "platform/security/redactor.h"

#include <QStringList>

namespace velmo::network {

QString formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    // The bytes must be unsigned, or c >> 4 would be negative for non-ASCII text and index outside
    // the hex table. "é" is the bytes C3 A9 and becomes "%C3%A9"; a literal plus becomes "%2B",
    // distinct from a blank.
    for (const unsigned char c : text.toUtf8()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += QLatin1Char(static_cast<char>(c));
        } else if (c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

QString streamAddress(int proxyPort, const QString &token, const StreamTarget &target)
{
    const std::pair<QString, QString> pairs[] = {
        {QStringLiteral("host"), target.host}, {QStringLiteral("port"), QString::number(target.port)},
        {QStringLiteral("user"), target.user}, {QStringLiteral("path"), target.path},
        {QStringLiteral("type"), target.type}, {QString::fromLatin1(security::kStreamTokenParameter), token},
    };
    QStringList encoded;
    for (const auto &[key, value] : pairs)
        encoded.append(value.isEmpty() ? formEncode(key) : formEncode(key) + QLatin1Char('=') + formEncode(value));
    return QStringLiteral("http://127.0.0.1:") + QString::number(proxyPort) + QStringLiteral("/stream?")
        + encoded.join(QLatin1Char('&'));
}

} // namespace velmo::network
