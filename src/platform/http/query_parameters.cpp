/*
 * Builds the query part of a URL from an insertion-ordered list of parameters and percent-encodes
 * single components. The setters keep raw values, and escaping happens only when the list is
 * written out. Lookups scan the list linearly and compare keys exactly, including case.
 */
#include "platform/http/query_parameters.h"

#include <QUrl>

namespace velmo::http {

QueryParameters &QueryParameters::set(const QString &key, std::optional<QueryValue> value)
{
    for (auto &parameter : m_parameters) {
        // Replacing in place keeps keys unique and leaves the parameter's position in the output
        // unchanged.
        if (parameter.key == key) {
            parameter.value = std::move(value);
            return *this;
        }
    }
    m_parameters.append({key, std::move(value)});
    return *this;
}

QueryParameters &QueryParameters::set(const QString &key, const QStringList &values)
{
    return set(key, values.join(u','));
}

bool QueryParameters::contains(const QString &key) const
{
    for (const auto &parameter : m_parameters) {
        if (parameter.key == key)
            return true;
    }
    return false;
}

QString QueryParameters::encoded() const
{
    QString out;
    for (const auto &[key, value] : m_parameters) {
        if (!out.isEmpty())
            out += u'&';
        out += encodeFormComponent(key);
        // No value means no "=" either, whereas an empty text still writes "key=".
        if (!value)
            continue;
        out += u'=';
        if (const auto *text = std::get_if<QString>(&*value))
            out += encodeFormComponent(*text);
        else if (const auto *number = std::get_if<qint64>(&*value))
            out += QString::number(*number);
        else
            out += std::get<bool>(*value) ? QStringLiteral("true") : QStringLiteral("false");
    }
    return out;
}

QString encodeFormComponent(const QString &text)
{
    // toPercentEncoding leaves exactly the unreserved set (letters, digits, - . _ ~) alone.
    QByteArray encoded = QUrl::toPercentEncoding(text);
    // A literal plus sign is already "%2B" here, so "a b+c" becomes "a+b%2Bc" and the two stay
    // distinguishable.
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

QString encodeUriComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}

} // namespace velmo::http
