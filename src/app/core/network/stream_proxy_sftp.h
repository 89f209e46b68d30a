#pragma once

#include "app/core/network/stream_proxy_client.h"
#include "app/core/network/stream_proxy_isolate.h"

#include <QString>

namespace velmo::network {

// Serves one admitted SFTP request on the calling (request) thread, blocking: from what was read
// ahead and what the other requests for the file read where it can, from the server for the rest.
void serveSftp(ClientSocket &client, ProxyState &state, const StreamRequest &request);

// A file to read ahead, with its share's credentials, under the ticket ReadAheads::begin gave.
struct SftpReadAhead {
    QString host;
    int port = 0;
    QString user;
    QString path;
    ShareCredentials credentials;
    quint64 ticket = 0;

    QString where() const;
};

// Opens the file on a kept or a new connection, reads its version and its first and last bytes
// (as many as StreamProxySettings says, all reads in flight together), and hands them to the
// state's ReadAheads; blocking, on a request thread. A failure is logged and leaves nothing known.
void readAheadSftp(ProxyState &state, const SftpReadAhead &target);

} // namespace velmo::network
