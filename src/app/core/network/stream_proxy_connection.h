#pragma once

#include "app/core/network/stream_proxy_isolate.h"

#include <memory>

namespace velmo::network {

// Serves one accepted client socket (which it owns and closes): reads one request and answers
// it from the FTP or SFTP server it names, blocking, on the calling (request) thread.
void serveStreamConnection(int fd, std::shared_ptr<ProxyState> state);

} // namespace velmo::network
