/*
 * Builds the host and port text that messages use, and failures whose cause is a FileShareError,
 * so a caller can recover the kind.
 */
#include "platform/files/file_share_error.h"

namespace velmo::files {

QString endpointText(const QString &host, int port)
{
    const QString name = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return name + QLatin1Char(':') + QString::number(port);
}

Failure shareFailure(FileShareError::Kind kind, QString message)
{
    FileShareError error(kind, std::move(message));
    return Failure(error.message(), std::make_exception_ptr(error));
}

} // namespace velmo::files
