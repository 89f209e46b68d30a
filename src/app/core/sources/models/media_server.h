#pragma once

#include "platform/result/failure.h"
#include "platform/time/date_time.h"

#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace velmo::sources {

// The kind of a configured source, stored by name. Only jellyfin, ftp and sftp are created.
enum class ServerType { jellyfin, plex, emby, ftp, sftp, local };

QString serverTypeName(ServerType type);
std::optional<ServerType> serverTypeFromName(const QString &name);

// One configured source. `token` and `password` are secrets: they live in the credential store
// and are never part of the stored JSON's values, the text form or a log line.
struct MediaServer {
    QString id;
    QString name;
    QString url;
    QString token;
    QString userId;
    ServerType type = ServerType::jellyfin;
    std::optional<int> port;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> rootPath;
    std::optional<DateTime> lastUsed;

    bool isJellyfin() const { return type == ServerType::jellyfin; }
    bool isFileShare() const { return type == ServerType::ftp || type == ServerType::sftp; }
    // The secret kept in the credential store: the token of a Jellyfin source, else the password.
    QString secret() const;
    MediaServer withSecret(const QString &secret) const;
    // The same record with the token emptied and the password removed, as it is stored.
    MediaServer withoutSecrets() const;

    // "MediaServer(id: ..., name: ..., url: ..., userId: ..., type: ..., port: ..., username: ...,
    // rootPath: ..., lastUsed: ...)" - never the token or the password.
    QString toString() const;

    // Every key written, absent values as null, in the order id, name, url, token, userId, type,
    // port, username, password, rootPath, lastUsed.
    nlohmann::ordered_json toJson() const;
    static Result<MediaServer> fromJson(const nlohmann::ordered_json &json);
    static Result<MediaServer> fromJsonText(const QString &text);
    QString toJsonText() const;

    bool operator==(const MediaServer &) const = default;
};

size_t qHash(const MediaServer &server, size_t seed = 0);

// The preference key that keeps an SFTP source's host key.
QString sftpHostKeyPreferenceKey(const QString &serverId);

} // namespace velmo::sources
