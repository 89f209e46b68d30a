#pragma once

#include "app/core/network/stream_proxy_isolate.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace velmo::network {

// One stream request, checked and resolved.
struct StreamRequest {
    bool head = false;
    QString type;
    QString scheme; // "sftp", or "ftp" for every other type
    QString host;
    int port = 0;
    QString user;
    QString path;
    ShareCredentials credentials;
    std::optional<QByteArray> range;

    QString where() const
    {
        return type + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port) + path;
    }
};

// The answer to a request that is not served.
struct RefusedRequest {
    int status = 400;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// Checks a request head as the client sent it: the method, the path, the token, the Host
// header, the query and the share's credentials. Cheap and non-blocking: it runs on the
// worker's event loop, before a request thread is given to the request.
std::variant<RefusedRequest, StreamRequest> admitStreamRequest(const QByteArray &head, const ProxyState &state);

// Sends the short answer of a refused request on a non-blocking socket and closes it.
void answerRefused(int fd, const RefusedRequest &refused);

// Serves one admitted request on the calling (request) thread, blocking, from the FTP or SFTP
// server it names; owns the client socket and closes it.
void serveStreamRequest(int fd, StreamRequest request, std::shared_ptr<ProxyState> state);

} // namespace velmo::network
