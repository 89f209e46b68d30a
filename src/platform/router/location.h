#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace velmo::router {

// Percent-encodes every character but the unreserved ones (A-Z a-z 0-9 - . _ ~), so an id that
// holds "/" (a file path) travels as one path segment: "/detail/" + encodeComponent(id).
QString encodeComponent(const QString &value);
QString decodeComponent(const QString &value);

// A location split into its path and its query ("/a/b?x=1" → "/a/b", "x=1").
struct Location {
    QString path;
    QString query;

    static Location parse(const QString &location);
};

// The outcome of matching a location against a pattern such as "/detail/:itemId".
struct RouteMatch {
    QString pattern;
    QString location;
    QHash<QString, QString> params; // percent-decoded
};

// Segments must match one to one; ":name" takes any non-empty segment. The query is ignored.
std::optional<RouteMatch> matchPattern(const QString &pattern, const QString &location);

} // namespace velmo::router
