#pragma once

// Shared by the records of this folder: their strict JSON reading, their JSON writing, their
// text forms and their hashes. Not for use outside the records.

#include "app/core/media/ordered_map.h"
#include "platform/result/failure.h"
#include "platform/time/date_time.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace velmo::media::detail {

using Json = nlohmann::ordered_json;

QString fromStd(const std::string &text);
std::string toStd(const QString &text);

// Reads the fields of one JSON object by the records' rules: a missing key or a JSON null is
// absent, keys match exactly, and a value of the wrong kind throws FormatError naming the record
// and the key (never the value).
class FieldReader {
public:
    // Throws FormatError when `json` is not an object.
    FieldReader(const Json &json, const char *record);

    // The value under key; null when missing or JSON null.
    const Json *value(const char *key) const;

    std::optional<QString> text(const char *key) const;
    std::optional<bool> flag(const char *key) const;
    // Any number; a fraction is cut toward zero. Numbers outside 64 bits fail.
    std::optional<qint64> integer(const char *key) const;
    std::optional<double> real(const char *key) const;
    // An ISO 8601 text; a value with a zone becomes a UTC value, one without is local time.
    std::optional<DateTime> dateTime(const char *key) const;
    std::optional<OrderedMap<QString>> textMap(const char *key) const;
    std::optional<QStringList> textList(const char *key) const;

    // An array of objects, each read by `read`; a failure of any element fails the read.
    template <class R>
    std::optional<QList<R>> records(const char *key, R (*read)(const Json &)) const
    {
        const Json *found = value(key);
        if (!found)
            return std::nullopt;
        if (!found->is_array())
            fail(key, "is not a list");
        QList<R> out;
        out.reserve(qsizetype(found->size()));
        for (const auto &element : *found) {
            if (!element.is_object())
                fail(key, "holds an element that is not an object");
            out.append(read(element));
        }
        return out;
    }

    // An object read by `read`.
    template <class R>
    std::optional<R> record(const char *key, R (*read)(const Json &)) const
    {
        const Json *found = value(key);
        if (!found)
            return std::nullopt;
        if (!found->is_object())
            fail(key, "is not an object");
        return read(*found);
    }

    [[noreturn]] void fail(const char *key, const char *problem) const;

private:
    const Json &m_json;
    const char *m_record;
};

// A number of any JSON kind as a 64-bit integer, cut toward zero; none when it is no number or
// does not fit.
std::optional<qint64> integerOf(const Json &value);

// JSON values of fields; absent values are JSON null.
Json jsonOf(const std::optional<QString> &value);
Json jsonOf(const std::optional<bool> &value);
Json jsonOf(const std::optional<qint64> &value);
Json jsonOf(const std::optional<double> &value);
Json jsonOf(const std::optional<DateTime> &value);
Json jsonOf(const std::optional<OrderedMap<QString>> &value);
Json jsonOf(const std::optional<QStringList> &value);
template <class R>
Json jsonOf(const std::optional<QList<R>> &value)
{
    if (!value)
        return Json(nullptr);
    Json out = Json::array();
    for (const auto &element : *value)
        out.push_back(element.toJson());
    return out;
}

// Text forms of fields, for logs: absent values print as "null".
QString textOf(const QString &value);
QString textOf(bool value);
QString textOf(qint64 value);
QString textOf(double value);
QString textOf(const DateTime &value);
QString textOf(const QStringList &value);
QString textOf(const OrderedMap<QString> &value);
template <class R>
QString textOf(const R &record) requires requires
{
    record.toString();
}
{
    return record.toString();
}
template <class R>
QString textOf(const QList<R> &list)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            out += QStringLiteral(", ");
        out += textOf(list[i]);
    }
    return out + QStringLiteral("]");
}
template <class V>
QString textOf(const OrderedMap<V> &map)
{
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto &[key, value] : map) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += key + QStringLiteral(": ") + textOf(value);
    }
    return out + QStringLiteral("}");
}
template <class T>
QString textOf(const std::optional<T> &value)
{
    return value ? textOf(*value) : QStringLiteral("null");
}

// Builds a record's text form: "Name(a: 1, b: null)".
class TextForm {
public:
    explicit TextForm(const char *record);
    template <class T>
    TextForm &field(const char *name, const T &value)
    {
        if (!m_first)
            m_text += QStringLiteral(", ");
        m_first = false;
        m_text += QLatin1String(name) + QStringLiteral(": ") + textOf(value);
        return *this;
    }
    QString done() const { return m_text + QStringLiteral(")"); }

private:
    QString m_text;
    bool m_first = true;
};

// Folds field values into a hash; equal records give equal hashes.
class HashBuilder {
public:
    explicit HashBuilder(size_t seed) : m_hash(seed) {}

    HashBuilder &add(const QString &value) { return mix(::qHash(value)); }
    HashBuilder &add(bool value) { return mix(::qHash(value)); }
    HashBuilder &add(qint64 value) { return mix(::qHash(value)); }
    HashBuilder &add(double value) { return mix(::qHash(value)); }
    HashBuilder &add(const DateTime &value)
    {
        return mix(::qHash(value.microsecondsSinceEpoch()) ^ (value.isUtc() ? 0x5bd1e995u : 0u));
    }
    template <class R>
    HashBuilder &add(const R &record) requires requires(size_t s)
    {
        qHash(record, s);
    }
    {
        return mix(qHash(record, 0));
    }
    template <class T>
    HashBuilder &add(const QList<T> &list)
    {
        mix(size_t(list.size()));
        for (const auto &element : list)
            add(element);
        return *this;
    }
    template <class V>
    HashBuilder &add(const OrderedMap<V> &map)
    {
        // Order-independent, as the map's equality is.
        size_t sum = 0;
        for (const auto &[key, value] : map)
            sum += HashBuilder(::qHash(key)).add(value).value();
        return mix(sum ^ size_t(map.size()));
    }
    template <class T>
    HashBuilder &add(const std::optional<T> &value)
    {
        if (!value)
            return mix(0x27d4eb2fu);
        return add(*value);
    }

    size_t value() const { return m_hash; }

private:
    HashBuilder &mix(size_t h)
    {
        m_hash ^= h + 0x9e3779b97f4a7c15ULL + (m_hash << 6) + (m_hash >> 2);
        return *this;
    }
    size_t m_hash;
};

} // namespace velmo::media::detail
