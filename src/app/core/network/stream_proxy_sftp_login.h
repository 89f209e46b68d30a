#pragma once

#include "app/core/network/stream_proxy_isolate.h"
#include "platform/files/sftp_client.h"

#include <QString>

#include <memory>

namespace velmo::network {

// How the proxy signs in to one SFTP share, the same for a request and for a read-ahead: a
// connection kept from earlier when it presented the key expected now, else a new one, refused
// before the password is sent when the server presents another key.
class SftpShareLogin {
public:
    SftpShareLogin(ProxyState &state, QString host, int port, QString user, const ShareCredentials &credentials);

    // A kept connection of the share that presented the expected key, or none.
    std::unique_ptr<files::SftpConnection> takeKept();
    Result<std::unique_ptr<files::SftpConnection>> open() const;
    // With no key kept, the first one met is expected from now on (and reported).
    void holdFirstKey(const files::SftpConnection &connection) const;
    // Keeps a connection that served without a failure, for the next request.
    void keep(std::unique_ptr<files::SftpConnection> connection) const;
    // See ProxyState::returningSftp.
    std::shared_ptr<const void> returning() const;

private:
    ProxyState &m_state;
    QString m_host;
    int m_port;
    QString m_user;
    bool m_keyKept;
    files::SftpLogin m_login;
};

} // namespace velmo::network
