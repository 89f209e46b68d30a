#pragma once

#include <QString>

#include <optional>

namespace velmo::files {

// The host key an SSH server presented: its type ("ssh-ed25519") and its SHA-256 fingerprint
// ("SHA256:…", unpadded Base64). Its text form "ssh-ed25519 SHA256:…" is how it is kept.
struct SshHostKey {
    QString type;
    QString fingerprint;

    QString toString() const;
    // Reads the text form; none when it is not "<type> <fingerprint>".
    static std::optional<SshHostKey> fromString(const QString &text);

    bool operator==(const SshHostKey &) const = default;
};

} // namespace velmo::files
