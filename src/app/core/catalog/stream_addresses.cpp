#include "app/core/catalog/stream_addresses.h"

#include "platform/http/query_parameters.h"

#include <QByteArray>
#include <QList>

#include <utility>

namespace velmo::catalog {

using settings::QualityProfile;

qint64 presetVideoBitRate(QualityProfile quality)
{
    return settings::videoBitRate(quality).value_or(kUnlimitedBitrate);
}

qint64 presetMaxBitrate(QualityProfile quality)
{
    return settings::maxStreamingBitrate(quality).value_or(kUnlimitedBitrate);
}

namespace {

QString formDecode(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// The query as a map from name to decoded value: the first place of a name, its last value.
QList<std::pair<QString, QString>> queryMap(const QString &query)
{
    QList<std::pair<QString, QString>> out;
    for (const auto &piece : query.split(u'&', Qt::SkipEmptyParts)) {
        const auto equals = piece.indexOf(u'=');
        const QString name = formDecode(equals < 0 ? piece : piece.left(equals));
        const QString value = equals < 0 ? QString() : formDecode(piece.mid(equals + 1));
        bool replaced = false;
        for (auto &entry : out) {
            if (entry.first == name) {
                entry.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out.append({name, value});
    }
    return out;
}

void setParameter(QList<std::pair<QString, QString>> &query, const QString &name, const QString &value)
{
    for (auto &entry : query) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    query.append({name, value});
}

} // namespace

QString applyVideoQualityToTranscodingUrl(const QString &address, QualityProfile quality)
{
    const auto videoBitRate = settings::videoBitRate(quality);
    const auto maxBitrate = settings::maxStreamingBitrate(quality);
    if (!videoBitRate || !maxBitrate)
        return address;

    QString rest = address;
    QString fragment;
    if (const auto hash = rest.indexOf(u'#'); hash >= 0) {
        fragment = rest.mid(hash);
        rest.truncate(hash);
    }
    QString base = rest;
    QString query;
    if (const auto mark = rest.indexOf(u'?'); mark >= 0) {
        base = rest.left(mark);
        query = rest.mid(mark + 1);
    }

    auto parameters = queryMap(query);
    parameters.removeIf([](const std::pair<QString, QString> &entry) {
        const QString lower = entry.first.toLower();
        return lower == u"maxstreamingbitrate" || lower == u"videobitrate" || lower == u"maxwidth"
            || lower == u"maxheight";
    });
    setParameter(parameters, QStringLiteral("MaxStreamingBitrate"), QString::number(*maxBitrate));
    setParameter(parameters, QStringLiteral("VideoBitRate"), QString::number(*videoBitRate));
    if (const auto width = settings::maxWidth(quality))
        setParameter(parameters, QStringLiteral("MaxWidth"), QString::number(*width));
    if (const auto height = settings::maxHeight(quality))
        setParameter(parameters, QStringLiteral("MaxHeight"), QString::number(*height));
    setParameter(parameters, QStringLiteral("AllowAudioStreamCopy"), QStringLiteral("true"));

    QStringList pairs;
    pairs.reserve(parameters.size());
    for (const auto &[name, value] : parameters)
        pairs.append(http::encodeFormComponent(name) + u'=' + http::encodeFormComponent(value));
    return base + u'?' + pairs.join(u'&') + fragment;
}

QString transcodedDownloadUrl(const QString &sourceUrl, const QString &itemId, const QString &videoCodec,
                              QualityProfile quality, std::optional<qint64> audioStreamIndex, const QString &token)
{
    const auto number = [](std::optional<qint64> value) { return QString::number(value.value_or(0)); };
    QString url = sourceUrl + QStringLiteral("/Videos/") + itemId + QStringLiteral("/stream.mp4?static=false&videoCodec=")
        + videoCodec + QStringLiteral("&audioCodec=") + kTranscodeAudioCodecs
        + QStringLiteral("&allowAudioStreamCopy=true&maxStreamingBitrate=") + QString::number(presetMaxBitrate(quality))
        + QStringLiteral("&videoBitRate=") + QString::number(presetVideoBitRate(quality)) + QStringLiteral("&maxWidth=")
        + number(settings::maxWidth(quality)) + QStringLiteral("&maxHeight=") + number(settings::maxHeight(quality));
    if (audioStreamIndex)
        url += QStringLiteral("&audioStreamIndex=") + QString::number(*audioStreamIndex);
    return url + QStringLiteral("&api_key=") + token;
}

qint64 wholeMillisecondTicks(qint64 ticks)
{
    return ticks / 10'000 * 10'000;
}

} // namespace velmo::catalog
