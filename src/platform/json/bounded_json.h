#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace velmo::json {

// The deepest nesting of arrays and objects a decoder of the app takes. Readers and writers of
// JSON values recurse once per level; a text nested deeper (a hostile answer of 200,000 "[")
// would overflow the stack of whichever thread walks it.
inline constexpr std::size_t kMaxNestingDepth = 512;

// Thrown for a text nested deeper than kMaxNestingDepth. A nlohmann::json::exception, so code
// that handles the parser's own errors handles this one too.
class NestingTooDeep : public nlohmann::ordered_json::exception {
public:
    NestingTooDeep();
};

// Whether the text opens more than `limit` arrays and objects inside one another. Strings are
// passed over; the text need not be valid JSON. One pass, no recursion.
bool nestsDeeperThan(std::string_view text, std::size_t limit = kMaxNestingDepth);

// nlohmann::ordered_json::parse over the whole text, refusing one nested deeper than
// kMaxNestingDepth: with exceptions allowed it throws NestingTooDeep (or the parser's own
// parse_error), without them it gives a discarded value, as the parser does for bad text.
nlohmann::ordered_json parse(std::string_view text, bool allowExceptions = true);

} // namespace velmo::json
