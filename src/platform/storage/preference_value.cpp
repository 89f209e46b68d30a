/*
 * Converts preference values between plain JSON and the typed variant. Going in, the JSON type
 * decides which alternative is used, and whatever has no typed form is kept as compact JSON text
 * in OpaquePreference. Going out, typed values are rebuilt directly and opaque text is parsed
 * again.
 */
#include "platform/storage/preference_value.h"

#include "platform/json/bounded_json.h"

#include <limits>

namespace velmo::storage {

using Json = nlohmann::ordered_json;

PreferenceValue preferenceValueFromJson(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_float())
        return value.get<double>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // A larger integer leaves this branch without returning and ends up opaque:
        // 9223372036854775808 is kept as that text.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(u);
    } else if (value.is_number_integer()) {
        return value.get<qint64>();
    } else if (value.is_array()) {
        QStringList list;
        bool allText = true;
        for (const auto &item : value) {
            if (!item.is_string()) {
                allText = false;
                break;
            }
            list.append(QString::fromStdString(item.get_ref<const std::string &>()));
        }
        // ["a", 1] fails this test and is kept whole as opaque JSON; an empty array passes as an
        // empty list.
        if (allText)
            return list;
    }
    // With the replace handler, invalid UTF-8 in a text becomes U+FFFD; the default handler would
    // throw.
    return OpaquePreference{value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

std::optional<Json> jsonOfPreferenceValue(const PreferenceValue &value)
{
    if (const auto *text = std::get_if<QString>(&value))
        return Json(text->toStdString());
    if (const auto *number = std::get_if<qint64>(&value))
        return Json(*number);
    if (const auto *real = std::get_if<double>(&value))
        return Json(*real);
    if (const auto *flag = std::get_if<bool>(&value))
        return Json(*flag);
    if (const auto *list = std::get_if<QStringList>(&value)) {
        Json array = Json::array();
        for (const auto &item : *list)
            array.push_back(item.toStdString());
        return array;
    }
    const auto &opaque = std::get<OpaquePreference>(value);
    if (opaque.json.empty())
        return std::nullopt;
    Json parsed = json::parse(opaque.json, /*allowExceptions=*/false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

} // namespace velmo::storage
