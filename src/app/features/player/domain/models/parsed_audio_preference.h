#pragma once

#include <QString>

#include <optional>

namespace velmo::player {

// A remembered audio choice: the server's language code of the chosen stream and its place
// (from 0) among the item's audio streams of that language. Stored as "<language>:<index>".
struct ParsedAudioPreference {
    QString language;
    int index = 0;

    bool operator==(const ParsedAudioPreference &other) const = default;

    // Reads a stored text: none or empty → none; "spa:2" → spa, 2; an index that is not a
    // decimal number reads as 0 ("spa:x" → spa, 0); without exactly one ":" the whole text is
    // the language and the index is 0 ("spa" → spa, 0; "a:b:c" → a:b:c, 0).
    static std::optional<ParsedAudioPreference> parse(const std::optional<QString> &text);

    // The stored form, "<language>:<index>".
    QString toString() const;
};

} // namespace velmo::player
