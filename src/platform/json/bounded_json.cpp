/*
 * Parses JSON text into a tree after a linear scan has checked how deeply it nests. The scan runs
 * first because the limit has to hold before any tree is built. Text over the limit is reported
 * through the same channel as a syntax error, either an exception or a discarded value.
 */
#include "platform/json/bounded_json.h"

#include <string>

namespace velmo::json {

namespace {

std::string tooDeepMessage()
{
    return "JSON nests arrays and objects deeper than " + std::to_string(kMaxNestingDepth) + " levels";
}

} // namespace

// 116 is not an id of nlohmann's own; its what() reads "[json.exception.too_deep.116] …".
NestingTooDeep::NestingTooDeep() : exception(116, ("[json.exception.too_deep.116] " + tooDeepMessage()).c_str()) {}

bool nestsDeeperThan(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // An escape covers just one character, so in "\\" the second backslash is consumed and
            // the next quote closes the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // With a limit of 512, the 513th open bracket ends the scan.
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            // A stray closing bracket must not wrap the unsigned depth around.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

nlohmann::ordered_json parse(std::string_view text, bool allowExceptions)
{
    if (nestsDeeperThan(text)) {
        if (allowExceptions)
            throw NestingTooDeep();
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    }
    return nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, allowExceptions);
}

} // namespace velmo::json
