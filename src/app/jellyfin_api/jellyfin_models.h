#pragma once

#include "platform/http/json_document.h"
#include "platform/time/date_time.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmo::jellyfin {

// The records the media server's answers are read into. Every reader is lenient: it never
// throws, whatever a field holds; a missing key, a JSON null, a value of the wrong kind or a text
// that does not parse reads as none, an empty list or map, or the stated default. A reader given
// something other than an object reads it as an empty object.
//
// Each reader takes a tree (nlohmann::ordered_json) or a decoded answer (http::JsonBody); both go
// through the same reading code. Read from an answer, a record's raw object is a view into the
// answer, which it keeps alive; read from a tree, it is a copy of the tree's object.

// A JSON object kept exactly as it was read; copies share it. Equal when the values are.
class RawJson {
public:
    // The empty object.
    RawJson();
    explicit RawJson(nlohmann::ordered_json json);
    // A value inside a decoded answer, which it keeps alive.
    RawJson(std::shared_ptr<const http::JsonDocument> answer, http::JsonView value);

    // The value, read without building a tree.
    http::JsonView view() const;
    // The value as a tree; for a value of a compact document it is built on first use.
    const nlohmann::ordered_json &operator*() const;
    const nlohmann::ordered_json *operator->() const { return &**this; }
    bool operator==(const RawJson &other) const;

private:
    struct Shared;
    static std::shared_ptr<const Shared> sharedTree(nlohmann::ordered_json json);
    std::shared_ptr<const Shared> m_shared;
};

// Text keys to texts, in the document's order.
struct JellyfinTextMap {
    std::vector<std::pair<QString, QString>> entries;

    std::optional<QString> value(const QString &key) const;
    QStringList keys() const;
    bool isEmpty() const { return entries.empty(); }
    qsizetype size() const { return qsizetype(entries.size()); }
    bool operator==(const JellyfinTextMap &) const = default;
};

struct JellyfinUserData {
    std::optional<qint64> playbackPositionTicks;
    qint64 playCount = 0;
    bool isFavorite = false;
    std::optional<bool> likes;
    std::optional<DateTime> lastPlayedDate;
    bool played = false;
    std::optional<QString> key;

    static JellyfinUserData fromJson(const nlohmann::ordered_json &json);
    static JellyfinUserData fromJson(const http::JsonBody &answer);
    bool operator==(const JellyfinUserData &) const = default;
};

struct JellyfinMediaStream {
    std::optional<qint64> index;
    std::optional<QString> type;
    std::optional<QString> codec;
    std::optional<QString> language;
    std::optional<qint64> channels;
    std::optional<qint64> sampleRate;
    std::optional<qint64> bitRate;
    std::optional<qint64> bitDepth;
    std::optional<QString> title;
    bool isDefault = false;

    static JellyfinMediaStream fromJson(const nlohmann::ordered_json &json);
    bool operator==(const JellyfinMediaStream &) const = default;
};

struct JellyfinMediaSource {
    QString id;
    std::optional<QString> path;
    std::optional<QString> container;
    std::optional<qint64> bitrate;
    std::optional<qint64> size;
    std::optional<qint64> runTimeTicks;
    bool supportsDirectPlay = false;
    bool supportsDirectStream = false;
    bool supportsTranscoding = false;
    std::optional<QString> transcodingUrl;
    std::optional<QString> transcodingSubProtocol;
    std::optional<QString> transcodingContainer;
    std::vector<JellyfinMediaStream> mediaStreams;

    static JellyfinMediaSource fromJson(const nlohmann::ordered_json &json);
    bool operator==(const JellyfinMediaSource &) const = default;
};

struct JellyfinArtistRef {
    std::optional<QString> id;
    std::optional<QString> name;

    static JellyfinArtistRef fromJson(const nlohmann::ordered_json &json);
    bool operator==(const JellyfinArtistRef &) const = default;
};

// One item of the catalogue (library, folder, movie, series, season, episode, video, …).
struct JellyfinItem {
    QString id;
    QString name;
    std::optional<QString> type;
    std::optional<QString> mediaType;
    std::optional<QString> collectionType;
    std::optional<QString> sortName;
    std::optional<QString> originalTitle;
    std::optional<QString> overview;
    std::optional<QString> parentId;
    std::optional<QString> seriesId;
    std::optional<QString> seriesName;
    std::optional<QString> seasonId;
    std::optional<QString> seasonName;
    std::optional<QString> albumId;
    std::optional<QString> album;
    std::optional<QString> albumArtist;
    QStringList albumArtists;
    QStringList artists;
    std::vector<JellyfinArtistRef> artistItems;
    std::optional<qint64> indexNumber;
    std::optional<qint64> parentIndexNumber;
    std::optional<qint64> productionYear;
    std::optional<DateTime> premiereDate;
    std::optional<DateTime> dateCreated;
    std::optional<qint64> runTimeTicks; // ticks of 100 ns
    std::optional<QString> container;
    std::vector<JellyfinMediaSource> mediaSources;
    std::vector<JellyfinMediaStream> mediaStreams;
    bool isFolder = false;
    std::optional<qint64> childCount;
    bool hasLyrics = false;
    QStringList genres;
    QStringList tags;
    JellyfinTextMap imageTags; // image kind ("Primary", …) → tag
    QStringList backdropImageTags;
    std::optional<QString> albumPrimaryImageTag;
    JellyfinTextMap imageBlurHashes; // image kind → one blur hash
    std::optional<double> primaryImageAspectRatio;
    std::optional<JellyfinUserData> userData;
    std::optional<qint64> width;
    std::optional<qint64> height;
    RawJson raw; // the whole object as read

    static JellyfinItem fromJson(const nlohmann::ordered_json &json);
    static JellyfinItem fromJson(const http::JsonBody &answer);
    // The objects of a list answer, each read as an item; other elements are skipped.
    static std::vector<JellyfinItem> listFromJson(const http::JsonBody &answer);
    bool operator==(const JellyfinItem &) const = default;
};

// One of the user's libraries.
struct JellyfinView {
    QString id;
    QString name;
    std::optional<QString> collectionType;
    std::optional<QString> primaryImageTag;
    std::optional<QString> serverId;

    static JellyfinView fromJson(const nlohmann::ordered_json &json);
    bool operator==(const JellyfinView &) const = default;
};

// One page of a list answer.
template <class T>
struct JellyfinQueryResult {
    std::vector<T> items;
    // "TotalRecordCount", else the number of elements of "Items" (skipped ones too), else 0. None
    // (unknown) when the server gave a total below 0 or above 2,147,483,647: no server counts so.
    std::optional<qint64> totalRecordCount = 0;
    std::optional<qint64> startIndex;
    // Elements of "Items" that are no JSON object and so were left out.
    qint64 skippedItems = 0;

    // Defined for JellyfinItem and JellyfinView.
    static JellyfinQueryResult fromJson(const nlohmann::ordered_json &json,
                                        T (*itemReader)(const nlohmann::ordered_json &));
    // Each item read by T's own reader.
    static JellyfinQueryResult fromJson(const http::JsonBody &answer);
    bool operator==(const JellyfinQueryResult &) const = default;
};

struct JellyfinUser {
    QString id;
    QString name;
    std::optional<QString> serverId;
    std::optional<QString> primaryImageTag;
    bool hasPassword = false;
    bool hasConfiguredPassword = false;
    bool hasConfiguredEasyPassword = false;
    std::optional<DateTime> lastLoginDate;
    std::optional<DateTime> lastActivityDate;
    RawJson raw;

    static JellyfinUser fromJson(const nlohmann::ordered_json &json);
    static JellyfinUser fromJson(const http::JsonBody &answer);
    bool operator==(const JellyfinUser &) const = default;
};

struct JellyfinAuthResult {
    JellyfinUser user; // the empty user when "User" is not an object
    QString accessToken;
    QString serverId;
    RawJson raw;

    static JellyfinAuthResult fromJson(const nlohmann::ordered_json &json);
    static JellyfinAuthResult fromJson(const http::JsonBody &answer);
    bool operator==(const JellyfinAuthResult &) const = default;
};

struct JellyfinQuickConnectState {
    bool authenticated = false;
    QString secret;
    QString code; // what the user enters on another signed-in device
    std::optional<QString> deviceId;
    std::optional<QString> deviceName;
    std::optional<QString> appName;
    std::optional<QString> appVersion;
    std::optional<DateTime> dateAdded;

    static JellyfinQuickConnectState fromJson(const nlohmann::ordered_json &json);
    static JellyfinQuickConnectState fromJson(const http::JsonBody &answer);
    bool operator==(const JellyfinQuickConnectState &) const = default;
};

// The server's public information; a present id proves a Jellyfin server.
struct JellyfinSystemInfo {
    std::optional<QString> id;
    std::optional<QString> serverName;
    std::optional<QString> version;
    std::optional<QString> productName;
    std::optional<QString> operatingSystem;

    static JellyfinSystemInfo fromJson(const nlohmann::ordered_json &json);
    static JellyfinSystemInfo fromJson(const http::JsonBody &answer);
    bool operator==(const JellyfinSystemInfo &) const = default;
};

struct JellyfinPlaybackInfo {
    std::vector<JellyfinMediaSource> mediaSources;
    std::optional<QString> playSessionId;
    std::optional<QString> errorCode;

    static JellyfinPlaybackInfo fromJson(const nlohmann::ordered_json &json);
    static JellyfinPlaybackInfo fromJson(const http::JsonBody &answer);
    bool operator==(const JellyfinPlaybackInfo &) const = default;
};

// The device profile sent with playback negotiation, as a ready JSON object.
class JellyfinDeviceProfile {
public:
    JellyfinDeviceProfile() : m_profile(nlohmann::ordered_json::object()) {}
    explicit JellyfinDeviceProfile(nlohmann::ordered_json profile) : m_profile(std::move(profile)) {}
    // A new object with the same entries in the same order.
    nlohmann::ordered_json toJson() const { return m_profile; }
    bool operator==(const JellyfinDeviceProfile &) const = default;

private:
    nlohmann::ordered_json m_profile;
};

} // namespace velmo::jellyfin
