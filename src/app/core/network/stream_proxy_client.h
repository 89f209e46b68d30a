#pragma once

#include "app/core/network/stream_proxy_connection.h"
#include "app/core/network/stream_proxy_http.h"
#include "platform/result/failure.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <utility>

namespace velmo::network {

// The client socket of one request, closed (and forgotten by the state) when it goes.
class ClientSocket {
public:
    ClientSocket(int fd, std::shared_ptr<ProxyState> state);
    ~ClientSocket();
    ClientSocket(const ClientSocket &) = delete;
    ClientSocket &operator=(const ClientSocket &) = delete;

    // False once the client has gone (or the proxy is stopping). `more`: further bytes follow at
    // once, so these may wait for them.
    bool send(const char *data, qsizetype size, bool more = false);
    bool send(const QByteArray &bytes) { return send(bytes.constData(), bytes.size()); }
    // A response head that a body follows: held back (MSG_MORE) to leave with the first body bytes.
    bool sendHead(const QByteArray &head) { return send(head.constData(), head.size(), true); }

private:
    void setNoDelay(bool on);
    bool sendAll(const char *data, qsizetype size, bool more);

    int m_fd;
    bool m_headHeld = false;
    std::shared_ptr<ProxyState> m_state;
};

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

void answerEmpty(ClientSocket &client, int status, HeaderList headers = {});
HeaderList headersFor(const StreamRequest &request, const RangeAnswer &answer);
// "Answering <status> [with <range>] for <file>", and what the answer comes from when it says so.
void logAnswer(const ProxyState &state, const StreamRequest &request, const RangeAnswer &answer,
               const QString &from = {});

// Logs a failed stream and, when nothing was answered yet, answers `status`; false.
bool fails(ClientSocket &client, const ProxyState &state, const char *protocol, const QString &message, bool answered,
           int status = 500);
// The server does not have the file.
bool isMissing(const Failure &failure);
// A file the server does not have (or a folder, which is no file to stream) is 404; any other
// failure of the server 500.
bool failsWith(ClientSocket &client, const ProxyState &state, const char *protocol, const Failure &failure,
               bool answered);

} // namespace velmo::network
