/*
 * Converts a source to and from the JSON text in which it is stored, and decides which of its
 * fields carries the secret. Reading goes from text to JSON to fields and stops with a failure at
 * the first group that does not fit; writing takes the same path back. The secret can be taken out
 * before writing and put in after reading: a stripped source still writes its token as an empty
 * text, which reading accepts.
 */
#include "app/core/sources/models/media_server.h"

#include "platform/json/bounded_json.h"

#include <array>

namespace velmo::sources {

namespace {

using Json = nlohmann::ordered_json;

// One table serves both directions. The names are part of the stored format: changing one makes
// existing entries of that kind unreadable.
constexpr std::array<std::pair<ServerType, const char *>, 6> kTypeNames{{
    {ServerType::jellyfin, "jellyfin"},
    {ServerType::plex, "plex"},
    {ServerType::emby, "emby"},
    {ServerType::ftp, "ftp"},
    {ServerType::sftp, "sftp"},
    {ServerType::local, "local"},
}};

// Sets the flag to false on failure and never back to true, so a caller can read several fields
// and check once. An empty text passes.
QString text(const Json &json, const char *key, bool *ok)
{
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        *ok = false;
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

// A text or null; any other value fails.
std::optional<QString> optionalText(const Json &json, const char *key, bool *ok)
{
    auto it = json.find(key);
    // A missing key and null mean the same here: no value, and no failure.
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string()) {
        *ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

Json optionalJson(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

QString optionalText(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("null");
}

} // namespace

QString serverTypeName(ServerType type)
{
    for (const auto &[t, name] : kTypeNames) {
        if (t == type)
            return QString::fromLatin1(name);
    }
    // Reached only for a value the table does not list.
    return QStringLiteral("jellyfin");
}

std::optional<ServerType> serverTypeFromName(const QString &name)
{
    // The comparison is exact: "sftp" is found, "SFTP" is not, and fromJson then rejects the
    // source.
    for (const auto &[t, n] : kTypeNames) {
        if (name == QLatin1String(n))
            return t;
    }
    return std::nullopt;
}

QString MediaServer::secret() const
{
    // Outside Jellyfin the password comes first and the token is the fallback: an FTP source with
    // token "t" and no password gives "t", with password "p" it gives "p".
    return isJellyfin() || !password ? token : *password;
}

MediaServer MediaServer::withSecret(const QString &secret) const
{
    MediaServer copy = *this;
    // Clearing the token matters because secret() falls back to it: with an empty secret the
    // password is unset, and a leftover token would come back as the secret.
    if (isFileShare()) {
        copy.password = secret.isEmpty() ? std::nullopt : std::optional<QString>(secret);
        copy.token.clear();
    } else {
        copy.token = secret;
    }
    return copy;
}

MediaServer MediaServer::withoutSecrets() const
{
    MediaServer copy = *this;
    copy.token.clear();
    copy.password.reset();
    return copy;
}

QString MediaServer::toString() const
{
    // Token and password are left out, so a logged source shows neither.
    return QStringLiteral("MediaServer(id: ") + id + QStringLiteral(", name: ") + name + QStringLiteral(", url: ") + url
        + QStringLiteral(", userId: ") + userId + QStringLiteral(", type: ") + serverTypeName(type)
        + QStringLiteral(", port: ") + (port ? QString::number(*port) : QStringLiteral("null"))
        + QStringLiteral(", username: ") + optionalText(username) + QStringLiteral(", rootPath: ")
        + optionalText(rootPath) + QStringLiteral(", lastUsed: ")
        + (lastUsed ? lastUsed->toIso8601() : QStringLiteral("null")) + QStringLiteral(")");
}

Json MediaServer::toJson() const
{
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    json["url"] = url.toStdString();
    json["token"] = token.toStdString();
    json["userId"] = userId.toStdString();
    json["type"] = serverTypeName(type).toStdString();
    json["port"] = port ? Json(*port) : Json(nullptr);
    json["username"] = optionalJson(username);
    json["password"] = optionalJson(password);
    json["rootPath"] = optionalJson(rootPath);
    // Local time without an offset.
    json["lastUsed"] = lastUsed ? Json(lastUsed->toLocal().toIso8601().toStdString()) : Json(nullptr);
    return json;
}

Result<MediaServer> MediaServer::fromJson(const Json &json)
{
    if (!json.is_object())
        return fail(QStringLiteral("A stored source is not a JSON object"));
    bool ok = true;
    MediaServer server;
    server.id = text(json, "id", &ok);
    server.name = text(json, "name", &ok);
    server.url = text(json, "url", &ok);
    server.token = text(json, "token", &ok);
    server.userId = text(json, "userId", &ok);
    // Checked before the kind is read, so that the message names the right group of fields.
    if (!ok)
        return fail(QStringLiteral("A stored source lacks one of id, name, url, token and userId"));
    const auto typeName = text(json, "type", &ok);
    const auto type = serverTypeFromName(typeName);
    if (!ok || !type)
        return fail(QStringLiteral("A stored source has an unknown kind: ") + typeName);
    server.type = *type;
    // Lenient, unlike the fields around it: a port that is not a number is ignored. Reading it as
    // a double lets both 8096 and 8096.0 give 8096.
    if (auto it = json.find("port"); it != json.end() && it->is_number())
        server.port = static_cast<int>(it->get<double>());
    server.username = optionalText(json, "username", &ok);
    server.password = optionalText(json, "password", &ok);
    server.rootPath = optionalText(json, "rootPath", &ok);
    if (!ok)
        return fail(QStringLiteral("A stored source has a field of the wrong type"));
    // A date that is not a text is ignored, but a text that is no readable date rejects the whole
    // source.
    if (auto it = json.find("lastUsed"); it != json.end() && it->is_string()) {
        const auto parsed = DateTime::parseIso8601(QString::fromStdString(it->get<std::string>()));
        if (!parsed)
            return fail(QStringLiteral("A stored source has an unreadable date"));
        server.lastUsed = parsed->toLocal();
    }
    return server;
}

Result<MediaServer> MediaServer::fromJsonText(const QString &text)
{
    const auto json = velmo::json::parse(text.toStdString(), false);
    if (json.is_discarded())
        return fail(QStringLiteral("A stored source is not valid JSON"));
    return fromJson(json);
}

QString MediaServer::toJsonText() const
{
    return QString::fromStdString(toJson().dump());
}

size_t qHash(const MediaServer &server, size_t seed)
{
    // Sources that differ only in a field not listed here, such as the token, share a hash, and
    // equality has to tell them apart. A missing port counts as -1.
    return qHashMulti(seed, server.id, server.name, server.url, server.userId, serverTypeName(server.type),
                      server.port.value_or(-1));
}

QString sftpHostKeyPreferenceKey(const QString &serverId)
{
    // The id makes the key the source's own; removeServer deletes the host key through this same
    // function, so the form of the key is kept in one place.
    return QStringLiteral("sftp_host_key_") + serverId;
}

} // namespace velmo::sources
