#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace velmo::http {

// A query value: text, integer or boolean. A parameter without a value is written as its bare key.
using QueryValue = std::variant<QString, qint64, bool>;

// Query parameters as an ordered map: written in the order their keys were first set.
class QueryParameters {
public:
    struct Parameter {
        QString key;
        std::optional<QueryValue> value;
        bool operator==(const Parameter &) const = default;
    };

    QueryParameters() = default;

    // Sets the key's value, keeping its place when the key is already there.
    QueryParameters &set(const QString &key, std::optional<QueryValue> value);
    QueryParameters &set(const QString &key, const QString &value) { return set(key, QueryValue(value)); }
    // A plain C string would silently become a boolean.
    QueryParameters &set(const QString &key, const char *value) = delete;
    QueryParameters &set(const QString &key, qint64 value) { return set(key, QueryValue(value)); }
    QueryParameters &set(const QString &key, int value) { return set(key, QueryValue(qint64(value))); }
    QueryParameters &set(const QString &key, bool value) { return set(key, QueryValue(value)); }
    // Texts joined by "," (encoded as %2C on the wire).
    QueryParameters &set(const QString &key, const QStringList &values);
    // A bare key.
    QueryParameters &setBare(const QString &key) { return set(key, std::optional<QueryValue>{}); }

    bool contains(const QString &key) const;
    const QList<Parameter> &parameters() const { return m_parameters; }
    bool isEmpty() const { return m_parameters.isEmpty(); }

    // "key=value&key2=value2&bare": keys and texts form-encoded, integers in decimal, booleans
    // as "true"/"false"; empty when there are no parameters.
    QString encoded() const;

    bool operator==(const QueryParameters &) const = default;

private:
    QList<Parameter> m_parameters;
};

// application/x-www-form-urlencoded component: UTF-8; ASCII letters, digits and - . _ ~ unchanged,
// a blank as "+", every other byte as "%" and two upper-case hexadecimal digits.
QString encodeFormComponent(const QString &text);

// URI component: UTF-8; ASCII letters, digits and - _ . ! ~ * ' ( ) unchanged, every other byte
// (a blank included) as "%" and two upper-case hexadecimal digits.
QString encodeUriComponent(const QString &text);

} // namespace velmo::http
