#include "app/features/player/domain/playback/stream_address_rules.h"

#include "platform/http/query_parameters.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace velmo::player {

using settings::QualityProfile;

namespace {

QString formDecode(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

using Query = QList<std::pair<QString, QString>>;

Query parseQuery(const QString &query)
{
    Query out;
    for (const auto &piece : query.split(u'&', Qt::SkipEmptyParts)) {
        const auto equals = piece.indexOf(u'=');
        const QString key = formDecode(equals < 0 ? piece : piece.left(equals));
        const QString value = equals < 0 ? QString() : formDecode(piece.mid(equals + 1));
        auto found = std::find_if(out.begin(), out.end(), [&](const auto &entry) { return entry.first == key; });
        if (found != out.end())
            found->second = value;
        else
            out.append({key, value});
    }
    return out;
}

void setKey(Query &query, const QString &key, const QString &value)
{
    auto found = std::find_if(query.begin(), query.end(), [&](const auto &entry) { return entry.first == key; });
    if (found != query.end())
        found->second = value;
    else
        query.append({key, value});
}

// Removes every "<key>=<digits>" and the separators it leaves doubled. The separator before a
// removed last key stays, so the appended key follows it directly ("&&").
QString replaceStreamIndex(QString address, const QString &key, qint64 index)
{
    static const QRegularExpression audio(QStringLiteral("AudioStreamIndex=\\d+"));
    static const QRegularExpression subtitle(QStringLiteral("SubtitleStreamIndex=\\d+"));
    address.remove(key == QLatin1String("AudioStreamIndex") ? audio : subtitle);
    address.replace(QStringLiteral("&&"), QStringLiteral("&"));
    address.replace(QStringLiteral("?&"), QStringLiteral("?"));
    return address + u'&' + key + u'=' + QString::number(index);
}

} // namespace

qint64 streamingBitrateOf(QualityProfile preset)
{
    return settings::maxStreamingBitrate(preset).value_or(kUnlimitedStreamingBitrate);
}

QString applyVideoQualityToTranscodingUrl(const QString &address, QualityProfile preset)
{
    const auto videoBitRate = settings::videoBitRate(preset);
    const auto maxBitrate = settings::maxStreamingBitrate(preset);
    if (!videoBitRate || !maxBitrate)
        return address;

    QString rest = address;
    QString fragment;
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

    Query query = parseQuery(queryText);
    query.removeIf([](const auto &entry) {
        const QString lower = entry.first.toLower();
        return lower == u"maxstreamingbitrate" || lower == u"videobitrate";
    });
    setKey(query, QStringLiteral("MaxStreamingBitrate"), QString::number(*maxBitrate));
    setKey(query, QStringLiteral("VideoBitRate"), QString::number(*videoBitRate));
    setKey(query, QStringLiteral("AllowAudioStreamCopy"), QStringLiteral("true"));

    QStringList pairs;
    pairs.reserve(query.size());
    for (const auto &[key, value] : query)
        pairs.append(http::encodeFormComponent(key) + u'=' + http::encodeFormComponent(value));
    return base + u'?' + pairs.join(u'&') + fragment;
}

std::optional<QString> streamAddressFor(const StreamAddressRequest &request)
{
    const auto &source = request.source;
    QString address;
    if (source.transcodingUrl && !source.transcodingUrl->isEmpty()) {
        const QString &url = *source.transcodingUrl;
        address = url.startsWith(QLatin1String("http")) ? url : request.baseUrl + url;
    } else if (source.supportsDirectPlay.value_or(false) && request.preset == QualityProfile::direct) {
        address = request.baseUrl + QStringLiteral("/Videos/") + request.itemId +
                  QStringLiteral("/stream?static=true&MediaSourceId=") + source.id.value_or(QString()) +
                  QStringLiteral("&api_key=") + request.token;
        if (request.audioStreamIndex)
            address += QStringLiteral("&AudioStreamIndex=") + QString::number(*request.audioStreamIndex);
        if (request.subtitleStreamIndex)
            address += QStringLiteral("&SubtitleStreamIndex=") + QString::number(*request.subtitleStreamIndex);
    } else {
        return std::nullopt;
    }

    address = applyVideoQualityToTranscodingUrl(address, request.preset);
    if (!address.contains(QLatin1String("api_key=")))
        address += (address.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?")) + QStringLiteral("api_key=") +
                   request.token;
    if (request.audioStreamIndex)
        address = replaceStreamIndex(address, QStringLiteral("AudioStreamIndex"), *request.audioStreamIndex);
    if (request.subtitleStreamIndex)
        address = replaceStreamIndex(address, QStringLiteral("SubtitleStreamIndex"), *request.subtitleStreamIndex);
    return address;
}

} // namespace velmo::player
