/*
 * Splits locations at the query mark and compares their paths with route patterns segment by
 * segment, decoding a parameter only after the split.
 */
#include "platform/router/location.h"

#include <QUrl>

namespace velmo::router {

QString encodeComponent(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString decodeComponent(const QString &value)
{
    return QUrl::fromPercentEncoding(value.toUtf8());
}

Location Location::parse(const QString &location)
{
    // The first "?" decides: "/a?b?c" gives the path "/a" and the query "b?c".
    const auto mark = location.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return {location, {}};
    return {location.left(mark), location.mid(mark + 1)};
}

std::optional<RouteMatch> matchPattern(const QString &pattern, const QString &location)
{
    const auto path = Location::parse(location).path;
    const auto wanted = pattern.split(QLatin1Char('/'));
    // Empty segments count, so "/a/" has three and does not match "/a", which has two.
    const auto given = path.split(QLatin1Char('/'));
    if (wanted.size() != given.size())
        return std::nullopt;
    RouteMatch match{pattern, location, {}};
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const auto &w = wanted[i];
        const auto &g = given[i];
        if (w.startsWith(QLatin1Char(':'))) {
            if (g.isEmpty())
                return std::nullopt;
            // Decoding this late keeps an encoded slash inside its segment: "/detail/a%2Fb" gives
            // "a/b".
            match.params.insert(w.mid(1), decodeComponent(g));
        } else if (w != g) {
            return std::nullopt;
        }
    }
    return match;
}

} // namespace velmo::router
