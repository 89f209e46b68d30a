/*
 * Converts between JSON text and ordered documents. Decoding has two routes: short text goes
 * straight to the library's parser, while longer text is first checked for nesting depth and then
 * streamed into a handler that builds the document event by event. The handler keeps a stack of
 * open containers and a pointer to the member awaiting its value: a key event aims the pointer,
 * the next value event fills it, and an end event pops the stack. Both routes turn JSON errors
 * into an empty optional.
 */
#include "app/core/catalog/ordered_json_text.h"

#include "platform/json/bounded_json.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace velmo::catalog {

using Json = nlohmann::ordered_json;

namespace {

// In UTF-8 bytes; a text of exactly 16384 bytes already takes the builder's route, since the
// comparison is strict.
constexpr qsizetype kShortText = 16 * 1024;

// Builds the document from the parser's events, appending members without searching for
// earlier ones of the same name, except through an index kept for objects that grow large.
class OrderedDocumentBuilder final : public nlohmann::json_sax<Json> {
public:
    Json root;

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool value) override { return put(Json(value)); }
    bool number_integer(number_integer_t value) override { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t &) override { return put(Json(value)); }
    bool string(string_t &value) override { return put(Json(std::move(value))); }
    bool binary(binary_t &value) override { return put(Json(std::move(value))); }

    bool start_object(std::size_t) override
    {
        // The stack must hold the address of the stored copy, not of the temporary. That address
        // stays valid while the container is open, because its parent gains no element until the
        // matching end event has popped it.
        Json *object = place(Json::object());
        m_open.push_back({object, {}});
        return true;
    }
    bool key(string_t &name) override
    {
        Open &open = m_open.back();
        Members &members = membersOf(*open.value);
        // A repeated name only re-aims the slot: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
        if (const auto at = find(open, members, name)) {
            m_slot = &members[*at].second;
            return true;
        }
        // The index starts with the 17th distinct name: the sixteen present members enter with
        // positions 0 to 15, then the new one with 16. From then on each new name must be added
        // here, as find no longer scans the members.
        if (!open.index.empty() || members.size() >= kIndexFrom) {
            if (open.index.empty()) {
                for (std::size_t i = 0; i < members.size(); ++i)
                    open.index.emplace(members[i].first, i);
            }
            open.index.emplace(name, members.size());
        }
        // The name is moved away here, so the index has to take its copy first. The null holds the
        // place until the value event overwrites it.
        members.emplace_back(std::move(name), Json(nullptr));
        m_slot = &members.back().second;
        return true;
    }
    bool end_object() override
    {
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        Json *array = place(Json::array());
        m_open.push_back({array, {}});
        return true;
    }
    bool end_array() override
    {
        m_open.pop_back();
        return true;
    }
    // Returning false makes sax_parse return false, so a half-built root is never handed out.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    static constexpr std::size_t kIndexFrom = 16;

    // An object's members as the vector they are kept in: appended to and indexed without the
    // map's search by name.
    using Members = Json::object_t::Container;
    static Members &membersOf(Json &object) { return static_cast<Members &>(object.get_ref<Json::object_t &>()); }

    struct Open {
        Json *value;
        std::unordered_map<std::string, std::size_t> index; // filled once the object is large
    };

    static std::optional<std::size_t> find(const Open &open, const Members &members, const std::string &name)
    {
        if (!open.index.empty()) {
            const auto it = open.index.find(name);
            return it == open.index.end() ? std::nullopt : std::optional<std::size_t>(it->second);
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].first == name)
                return i;
        }
        return std::nullopt;
    }

    // Stores a value where the document expects the next one and returns it.
    Json *place(Json value)
    {
        if (m_open.empty()) {
            root = std::move(value);
            return &root;
        }
        Json *container = m_open.back().value;
        if (container->is_array()) {
            container->get_ref<Json::array_t &>().push_back(std::move(value));
            return &container->get_ref<Json::array_t &>().back();
        }
        *m_slot = std::move(value);
        return m_slot;
    }
    bool put(Json value)
    {
        place(std::move(value));
        return true;
    }

    std::vector<Open> m_open;
    // Valid from a key event to its value. Nested objects overwrite it, which needs no restoring:
    // the outer member is already stored, and the next key aims it anew.
    Json *m_slot = nullptr;
};

} // namespace

std::optional<Json> decodeOrderedJson(const QByteArray &utf8)
{
    // Short texts cannot hold enough members for the search to matter; the library's own parser is
    // faster on them.
    const std::string_view text(utf8.constData(), std::size_t(utf8.size()));
    if (utf8.size() < kShortText) {
        try {
            return json::parse(text);
        } catch (const Json::exception &) {
            return std::nullopt;
        }
    }
    // Checked before building, so a text nested too deeply costs no document.
    if (json::nestsDeeperThan(text))
        return std::nullopt;
    OrderedDocumentBuilder builder;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &builder);
    } catch (const Json::exception &) {
        parsed = false;
    }
    if (!parsed)
        return std::nullopt;
    return std::move(builder.root);
}

std::optional<Json> decodeOrderedJson(const QString &text)
{
    // The size threshold therefore counts UTF-8 bytes, not UTF-16 units.
    return decodeOrderedJson(text.toUtf8());
}

QString encodeCompactJson(const Json &json)
{
    // The false leaves non-ASCII characters unescaped; with the default strict handler, dump would
    // throw on invalid UTF-8.
    const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace velmo::catalog
