/*
 * Gives the records one common way to read, write and print their fields. A record's fromJson
 * makes a FieldReader over its object and asks it for one key after another; each typed getter
 * looks the key up through value() and reports a wrong kind through fail(), which throws. In the
 * other direction, jsonOf and textOf are overloaded by field type, so a record can pass its fields
 * without naming their types.
 */
#include "app/core/media/record_support.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace velmo::media::detail {

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The explicit length keeps the whole text even when it contains a zero character; fromStd does
// the same.
std::string toStd(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// Keeps a reference to the JSON and the bare name pointer, not copies, so both must outlive the
// reader.
FieldReader::FieldReader(const Json &json, const char *record) : m_json(json), m_record(record)
{
    if (!json.is_object())
        throw FormatError(QLatin1String(record) + QStringLiteral(": not a JSON object"));
}

// Builds messages such as: MediaStream: "Index" is not a number. It never returns, which is why
// the getters go on to use the value without an else branch.
void FieldReader::fail(const char *key, const char *problem) const
{
    throw FormatError(QLatin1String(m_record) + QStringLiteral(": \"") + QLatin1String(key) + QStringLiteral("\" ")
                      + QLatin1String(problem));
}

// The pointer leads into the JSON passed to the constructor and is valid only as long as that
// stays alive and unchanged.
const Json *FieldReader::value(const char *key) const
{
    const auto it = m_json.find(key);
    if (it == m_json.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> FieldReader::text(const char *key) const
{
    const Json *found = value(key);
    if (!found)
        return std::nullopt;
    if (!found->is_string())
        fail(key, "is not a text");
    return fromStd(found->get_ref<const std::string &>());
}

std::optional<bool> FieldReader::flag(const char *key) const
{
    const Json *found = value(key);
    if (!found)
        return std::nullopt;
    if (!found->is_boolean())
        fail(key, "is not a boolean");
    return found->get<bool>();
}

std::optional<qint64> integerOf(const Json &value)
{
    // Unsigned values must be tested first, because the library's is_number_integer() is true for
    // them as well. Without this branch 9223372036854775808 would wrap to a negative number
    // instead of being refused.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        // Cutting the fraction before the range test means that only the whole part has to fit:
        // 12.9 gives 12 and -0.5 gives 0. The test must precede the cast, since converting a
        // double that does not fit is undefined behaviour.
        const double d = std::trunc(value.get<double>());
        // 2^63 is the first double outside the range.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    return std::nullopt;
}

std::optional<qint64> FieldReader::integer(const char *key) const
{
    const Json *found = value(key);
    if (!found)
        return std::nullopt;
    // Checked apart from the conversion so that a wrong kind and a number that is too large get
    // different messages, as integerOf returns none for both.
    if (!found->is_number())
        fail(key, "is not a number");
    const auto number = integerOf(*found);
    if (!number)
        fail(key, "is out of range");
    return number;
}

// Whole numbers are accepted too, so 7 reads as 7.0.
std::optional<double> FieldReader::real(const char *key) const
{
    const Json *found = value(key);
    if (!found)
        return std::nullopt;
    if (!found->is_number())
        fail(key, "is not a number");
    return found->get<double>();
}

std::optional<DateTime> FieldReader::dateTime(const char *key) const
{
    const Json *found = value(key);
    if (!found)
        return std::nullopt;
    if (!found->is_string())
        fail(key, "is not a date text");
    const auto parsed = DateTime::parseIso8601(fromStd(found->get_ref<const std::string &>()));
    // A text that does not parse throws; it is not treated as an absent date.
    if (!parsed)
        fail(key, "is not an ISO 8601 date");
    return *parsed;
}

std::optional<OrderedMap<QString>> FieldReader::textMap(const char *key) const
{
    const Json *found = value(key);
    if (!found)
        return std::nullopt;
    if (!found->is_object())
        fail(key, "is not an object");
    OrderedMap<QString> out;
    for (const auto &[entryKey, entry] : found->items()) {
        // Null counts as absent only for the map as a whole. A null entry inside it fails the
        // read, and the message names the map's key, not the entry's.
        if (!entry.is_string())
            fail(key, "holds a value that is not a text");
        out.insert(fromStd(entryKey), fromStd(entry.get_ref<const std::string &>()));
    }
    return out;
}

std::optional<QStringList> FieldReader::textList(const char *key) const
{
    const Json *found = value(key);
    if (!found)
        return std::nullopt;
    if (!found->is_array())
        fail(key, "is not a list");
    QStringList out;
    out.reserve(qsizetype(found->size()));
    for (const auto &element : *found) {
        if (!element.is_string())
            fail(key, "holds an element that is not a text");
        out.append(fromStd(element.get_ref<const std::string &>()));
    }
    return out;
}

Json jsonOf(const std::optional<QString> &value)
{
    return value ? Json(toStd(*value)) : Json(nullptr);
}

Json jsonOf(const std::optional<bool> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json jsonOf(const std::optional<qint64> &value)
{
    return value ? Json(std::int64_t(*value)) : Json(nullptr);
}

Json jsonOf(const std::optional<double> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json jsonOf(const std::optional<DateTime> &value)
{
    return value ? Json(toStd(value->toIso8601())) : Json(nullptr);
}

Json jsonOf(const std::optional<OrderedMap<QString>> &value)
{
    // An absent map becomes null and an empty one {}, so reading the result back gives the same
    // state. The ordered JSON type keeps the entries in the map's order.
    if (!value)
        return Json(nullptr);
    Json out = Json::object();
    for (const auto &[key, text] : *value)
        out[toStd(key)] = toStd(text);
    return out;
}

Json jsonOf(const std::optional<QStringList> &value)
{
    if (!value)
        return Json(nullptr);
    Json out = Json::array();
    for (const auto &text : *value)
        out.push_back(toStd(text));
    return out;
}

QString textOf(const QString &value)
{
    return value;
}

QString textOf(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString textOf(qint64 value)
{
    return QString::number(value);
}

QString textOf(double value)
{
    // The shortest text that reads back as the same number, always with a fraction: 7 as "7.0".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString out = QString::fromLatin1(buffer, qsizetype(result.ptr - buffer));
    // Adds the fraction only where plain digits came out: 7 becomes "7.0", while 62.5 and 1e+30
    // stay as they are. Infinity and NaN are left out, or they would end in ".0" as well.
    if (std::isfinite(value) && !out.contains(u'.') && !out.contains(u'e'))
        out += QStringLiteral(".0");
    return out;
}

QString textOf(const DateTime &value)
{
    return value.toIso8601();
}

QString textOf(const QStringList &value)
{
    return QStringLiteral("[") + value.join(QStringLiteral(", ")) + QStringLiteral("]");
}

QString textOf(const OrderedMap<QString> &value)
{
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto &[key, text] : value) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += key + QStringLiteral(": ") + text;
    }
    return out + QStringLiteral("}");
}

// Opens the parenthesis that done() closes; field() adds the entries between them.
TextForm::TextForm(const char *record) : m_text(QLatin1String(record) + QStringLiteral("(")) {}

} // namespace velmo::media::detail
