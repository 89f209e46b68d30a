/*
 * Builds the Authorization value as one comma-separated list of quoted fields, with the client
 * name and version taken from the class constants.
 */
#include "app/jellyfin_api/jellyfin_auth_header.h"

#include "platform/http/query_parameters.h"

namespace velmo::jellyfin {

namespace {
QString field(const QString &name, const QString &value)
{
    // Encoding turns a quote inside a device name into %22, so it cannot end the quoted value
    // early.
    return name + QStringLiteral("=\"") + http::encodeUriComponent(value) + u'"';
}
} // namespace

QString JellyfinAuthHeader::build(const JellyfinCredentials &credentials, const std::optional<QString> &token)
{
    QStringList fields = {
        field(QStringLiteral("Client"), clientName),
        field(QStringLiteral("Device"), credentials.deviceName),
        field(QStringLiteral("DeviceId"), credentials.deviceId),
        field(QStringLiteral("Version"), clientVersion),
    };
    if (token)
        fields.append(field(QStringLiteral("Token"), *token));
    return QStringLiteral("MediaBrowser ") + fields.join(QStringLiteral(", "));
}

} // namespace velmo::jellyfin
