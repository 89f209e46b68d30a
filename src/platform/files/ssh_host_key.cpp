/*
 * Turns a host key into its one-line text form and back, splitting on spaces.
 */
#include "platform/files/ssh_host_key.h"

#include <QStringList>

namespace velmo::files {

QString SshHostKey::toString() const
{
    return type + QLatin1Char(' ') + fingerprint;
}

std::optional<SshHostKey> SshHostKey::fromString(const QString &text)
{
    const auto parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Repeated spaces are skipped, but a third word gives none.
    if (parts.size() != 2)
        return std::nullopt;
    return SshHostKey{parts[0], parts[1]};
}

} // namespace velmo::files
