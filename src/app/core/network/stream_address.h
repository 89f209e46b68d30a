#pragma once

#include <QString>

namespace velmo::network {

// One file of a share as the proxy serves it.
struct StreamTarget {
    QString type; // "sftp" or "ftp"
    QString host; // without brackets
    int port = 0;
    QString user;
    QString path;
};

// "http://127.0.0.1:<proxyPort>/stream?host=…&port=…&user=…&path=…&type=…&token=…": each key and
// value percent-encoded as UTF-8 (letters, digits, "-", ".", "_" and "~" kept, a blank as "+"), a
// pair with an empty value written as its key alone. Never a password.
QString streamAddress(int proxyPort, const QString &token, const StreamTarget &target);

// One query pair in that encoding.
QString formEncode(const QString &text);

} // namespace velmo::network
