#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace velmo::http {

// Header fields in the order they were set; names compare without regard to case.
class HttpHeaders {
public:
    using Field = std::pair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    // Replaces the value of an existing field in place, else appends it.
    void set(const QByteArray &name, const QByteArray &value);
    void remove(const QByteArray &name);
    bool contains(const QByteArray &name) const;
    std::optional<QByteArray> value(const QByteArray &name) const;
    // "Content-Length" as a number of bytes; none when absent, not a number or negative.
    std::optional<qint64> contentLength() const;
    // Every field of other, replacing the ones of the same name.
    void merge(const HttpHeaders &other);

    const QList<Field> &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }
    qsizetype size() const { return m_fields.size(); }

    bool operator==(const HttpHeaders &other) const = default;

private:
    QList<Field> m_fields;
};

} // namespace velmo::http
