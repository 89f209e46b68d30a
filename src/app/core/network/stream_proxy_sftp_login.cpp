/*
 * Signs in to one SFTP share and passes connections to and from the state's idle ones, which are
 * looked up by host, port and user. The constructor fills a single login from the credentials, and
 * both takeKept and open go by it, so a kept connection and a new one are held to the same host
 * key.
 */
#include "app/core/network/stream_proxy_sftp_login.h"

namespace velmo::network {

SftpShareLogin::SftpShareLogin(ProxyState &state, QString host, int port, QString user,
                               const ShareCredentials &credentials)
    : m_state(state), m_host(std::move(host)), m_port(port), m_user(std::move(user)),
      m_keyKept(credentials.hostKey.has_value())
{
    m_login.host = m_host;
    m_login.port = m_port;
    m_login.user = m_user;
    m_login.password = credentials.password;
    m_login.connectTimeout = state.settings().connectTimeout;
    if (credentials.hostKey) {
        m_login.expectedHostKey = files::SshHostKey::fromString(*credentials.hostKey);
        // A kept key that cannot be read matches no key: refused as a changed one.
        m_login.keptKeyUnreadable = !m_login.expectedHostKey;
    }
}

std::unique_ptr<files::SftpConnection> SftpShareLogin::takeKept()
{
    auto connection = m_state.takeIdleSftp(m_host, m_port, m_user);
    // With no key expected, a kept connection passes whatever key it presented; with an unreadable
    // one, none passes.
    if (connection
        && (m_login.keptKeyUnreadable
            || (m_login.expectedHostKey && !(connection->hostKey() == *m_login.expectedHostKey))))
        connection.reset(); // signed in before another key was kept: not this server's any more
    return connection;
}

Result<std::unique_ptr<files::SftpConnection>> SftpShareLogin::open() const
{
    return files::SftpConnection::open(m_login);
}

void SftpShareLogin::holdFirstKey(const files::SftpConnection &connection) const
{
    // Set in the constructor from the credentials, so a key that was kept but cannot be read still
    // counts as kept, and the server's key does not take its place.
    if (!m_keyKept)
        m_state.holdHostKey(m_host, m_port, m_user, connection.hostKey().toString());
}

void SftpShareLogin::keep(std::unique_ptr<files::SftpConnection> connection) const
{
    if (connection)
        m_state.keepIdleSftp(m_host, m_port, m_user, std::move(connection));
}

std::shared_ptr<const void> SftpShareLogin::returning() const
{
    return m_state.returningSftp(m_host, m_port, m_user);
}

} // namespace velmo::network
