/*
 * Keeps fields in a flat list searched from the front, ignoring the case of names. The constructor
 * and merge() both add through set(), so a name occurs at most once and the first match is the
 * only one.
 */
#include "platform/http/http_headers.h"

namespace velmo::http {

namespace {
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields)
{
    for (const auto &[name, value] : fields)
        set(name, value);
}

void HttpHeaders::set(const QByteArray &name, const QByteArray &value)
{
    for (auto &field : m_fields) {
        if (sameName(field.first, name)) {
            // The stored name keeps its first spelling: setting "content-type" over "Content-Type"
            // changes only the value.
            field.second = value;
            return;
        }
    }
    m_fields.append({name, value});
}

void HttpHeaders::remove(const QByteArray &name)
{
    m_fields.removeIf([&](const Field &f) { return sameName(f.first, name); });
}

bool HttpHeaders::contains(const QByteArray &name) const
{
    return value(name).has_value();
}

std::optional<QByteArray> HttpHeaders::value(const QByteArray &name) const
{
    for (const auto &field : m_fields) {
        if (sameName(field.first, name))
            return field.second;
    }
    return std::nullopt;
}

void HttpHeaders::merge(const HttpHeaders &other)
{
    for (const auto &[name, value] : other.m_fields)
        set(name, value);
}

std::optional<qint64> HttpHeaders::contentLength() const
{
    const auto text = value("Content-Length");
    if (!text)
        return std::nullopt;
    bool ok = false;
    // The whole text must be one number: " 42 " gives 42, while "42, 42" clears ok and gives none.
    const qint64 length = text->trimmed().toLongLong(&ok);
    if (!ok || length < 0)
        return std::nullopt;
    return length;
}

} // namespace velmo::http
