#pragma once

#include "app/core/media/media_item.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmo::downloads {

// The audio stream the user chose last time for a series or movie: the stream's language and its
// place (from 0) among the item's audio streams of that language.
struct RememberedAudioChoice {
    QString language;
    int index = 0;

    bool operator==(const RememberedAudioChoice &) const = default;
};

// The remembered choice that applies to an item: its series' when it has a series id, else its
// own. Throws when the choices cannot be read.
using RememberedAudioLookup = std::function<std::optional<RememberedAudioChoice>(const media::MediaItem &item)>;

// The audio stream index a download of `item` asks for, among the audio streams of its first
// media source: the remembered choice's language at its place (the first of that language when
// the place is past them); else the stream marked default; else the first Spanish one ("spa" or
// "es"); else the first. None when the item has no audio stream. Throws ArgumentError for a place
// below zero.
std::optional<qint64> downloadAudioStreamIndex(const media::MediaItem &item,
                                               const std::optional<RememberedAudioChoice> &remembered);

} // namespace velmo::downloads
