/*
 * Rewrites the query of a transcoding address so that its bit rates, and on request its picture
 * size, follow a quality preset. The address is cut at the fragment and then at the query; the
 * query becomes an ordered list of decoded pairs, loses the old limits, gets the new ones and is
 * encoded again between the untouched ends. Pairs enter the list through setParameter, which keeps
 * names unique.
 */
#include "app/core/settings/transcoding_address.h"

#include "platform/http/query_parameters.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <utility>

namespace velmo::settings {

namespace {

using Query = QList<std::pair<QString, QString>>;

QString formDecode(const QString &text)
{
    // The plus signs go before the percent decoding; the other way round an encoded plus would end
    // as a space too. "a%2Bb+c" gives "a+b c".
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

void setParameter(Query &query, const QString &name, const QString &value)
{
    // Compares names with their letter case. A second value overwrites the first in place:
    // "a=1&b=2&a=3" gives a=3, b=2.
    auto found = std::find_if(query.begin(), query.end(), [&](const auto &entry) { return entry.first == name; });
    if (found != query.end())
        found->second = value;
    else
        query.append({name, value});
}

// The query's parameters, decoded: the first place of a name, its last value.
Query parseQuery(const QString &query)
{
    Query out;
    for (const auto &piece : query.split(u'&', Qt::SkipEmptyParts)) {
        // Splits at the first equals sign, so "k=a=b" gives "a=b" for k. A piece without one gets
        // an empty value and is written back as "k=".
        const auto equals = piece.indexOf(u'=');
        const QString name = formDecode(equals < 0 ? piece : piece.left(equals));
        setParameter(out, name, equals < 0 ? QString() : formDecode(piece.mid(equals + 1)));
    }
    return out;
}

} // namespace

QString applyVideoQualityToTranscodingUrl(const QString &address, QualityProfile quality, PictureLimits limits)
{
    const auto videoBitRate = settings::videoBitRate(quality);
    const auto maxBitrate = settings::maxStreamingBitrate(quality);
    if (!videoBitRate || !maxBitrate)
        return address;

    QString rest = address;
    QString fragment;
    // The fragment is cut first, because a question mark after the hash belongs to it and must not
    // start a query.
    if (const auto hash = rest.indexOf(u'#'); hash >= 0) {
        fragment = rest.mid(hash);
        rest.truncate(hash);
    }
    QString base = rest;
    QString queryText;
    if (const auto mark = rest.indexOf(u'?'); mark >= 0) {
        base = rest.left(mark);
        queryText = rest.mid(mark + 1);
    }

    const bool presetPicture = limits == PictureLimits::preset;
    Query query = parseQuery(queryText);
    // Lower-casing finds spellings such as "videobitrate", which setParameter would miss and leave
    // beside the new "VideoBitRate".
    query.removeIf([presetPicture](const auto &entry) {
        const QString lower = entry.first.toLower();
        return lower == u"maxstreamingbitrate" || lower == u"videobitrate"
            || (presetPicture && (lower == u"maxwidth" || lower == u"maxheight"));
    });
    setParameter(query, QStringLiteral("MaxStreamingBitrate"), QString::number(*maxBitrate));
    setParameter(query, QStringLiteral("VideoBitRate"), QString::number(*videoBitRate));
    if (presetPicture) {
        // Width and height are set independently; where the preset has none, that limit is simply
        // absent, since the server's was removed above.
        if (const auto width = maxWidth(quality))
            setParameter(query, QStringLiteral("MaxWidth"), QString::number(*width));
        if (const auto height = maxHeight(quality))
            setParameter(query, QStringLiteral("MaxHeight"), QString::number(*height));
    }
    setParameter(query, QStringLiteral("AllowAudioStreamCopy"), QStringLiteral("true"));

    QStringList pairs;
    pairs.reserve(query.size());
    for (const auto &[name, value] : query)
        pairs.append(http::encodeFormComponent(name) + u'=' + http::encodeFormComponent(value));
    return base + u'?' + pairs.join(u'&') + fragment;
}

} // namespace velmo::settings
