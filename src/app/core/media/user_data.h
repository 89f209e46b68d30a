#pragma once

#include "platform/time/date_time.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <type_traits>

namespace velmo::media {

// The user's state of one item. Every field may be absent; a UserData with all of them absent is
// the empty user data.
struct UserData {
    std::optional<qint64> playbackPositionTicks; // ticks of 100 ns
    std::optional<qint64> playCount;
    std::optional<bool> isFavorite;
    std::optional<bool> played;
    std::optional<qint64> unplayedItemCount;
    std::optional<QString> key;
    std::optional<DateTime> lastPlayedDate;
    std::optional<double> rating;

    // Throws FormatError when a key holds a value of the wrong kind.
    static UserData fromJson(const nlohmann::ordered_json &json);
    // Every key, absent values as null: "PlaybackPositionTicks", "PlayCount", "IsFavorite",
    // "Played", "UnplayedItemCount", "Key", "LastPlayedDate", "Rating".
    nlohmann::ordered_json toJson() const;
    QString toString() const;

    // A copy with one field changed; std::nullopt makes it absent:
    //   data.with(&UserData::played, true).with(&UserData::playbackPositionTicks, std::nullopt)
    template <class T>
    UserData with(T UserData::*field, std::type_identity_t<T> value) const
    {
        UserData copy = *this;
        copy.*field = std::move(value);
        return copy;
    }

    bool operator==(const UserData &) const = default;
};

size_t qHash(const UserData &data, size_t seed = 0);

} // namespace velmo::media
