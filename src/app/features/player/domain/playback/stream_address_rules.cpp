/*
 * Builds the address the player opens, in steps whose order matters. A base address is picked
 * first, from the transcoding address or the direct one, then the quality limits, the token and
 * the chosen stream indexes are worked into it. The token comes before the indexes because
 * replaceStreamIndex appends with "&" and so needs a query to be there already.
 */
#include "app/features/player/domain/playback/stream_address_rules.h"

#include "app/core/settings/transcoding_address.h"

#include <QRegularExpression>

namespace velmo::player {

using settings::QualityProfile;

namespace {

// Removes every "<key>=<digits>" and the separators it leaves doubled. The separator before a
// removed last key stays, so the appended key follows it directly ("&&").
QString replaceStreamIndex(QString address, const QString &key, qint64 index)
{
    static const QRegularExpression audio(QStringLiteral("AudioStreamIndex=\\d+"));
    static const QRegularExpression subtitle(QStringLiteral("SubtitleStreamIndex=\\d+"));
    // Any key other than "AudioStreamIndex" is handled as the subtitle one.
    address.remove(key == QLatin1String("AudioStreamIndex") ? audio : subtitle);
    // Removing a middle key leaves "&&" and removing the first leaves "?&":
    // "/v?AudioStreamIndex=1&a=2" with index 3 becomes "/v?a=2&AudioStreamIndex=3".
    address.replace(QStringLiteral("&&"), QStringLiteral("&"));
    address.replace(QStringLiteral("?&"), QStringLiteral("?"));
    return address + u'&' + key + u'=' + QString::number(index);
}

} // namespace

std::optional<QString> streamAddressFor(const StreamAddressRequest &request)
{
    const auto &source = request.source;
    QString address;
    if (source.transcodingUrl && !source.transcodingUrl->isEmpty()) {
        const QString &url = *source.transcodingUrl;
        // The two parts are joined as they are, with no separator added between them.
        address = url.startsWith(QLatin1String("http")) ? url : request.baseUrl + url;
    } else if (source.supportsDirectPlay.value_or(false) && request.preset == QualityProfile::direct) {
        address = request.baseUrl + QStringLiteral("/Videos/") + request.itemId
            + QStringLiteral("/stream?static=true&MediaSourceId=") + source.id.value_or(QString())
            + QStringLiteral("&api_key=") + request.token;
        // The replacement at the end takes these indexes out and appends them again, so each key
        // still occurs once.
        if (request.audioStreamIndex)
            address += QStringLiteral("&AudioStreamIndex=") + QString::number(*request.audioStreamIndex);
        if (request.subtitleStreamIndex)
            address += QStringLiteral("&SubtitleStreamIndex=") + QString::number(*request.subtitleStreamIndex);
    } else {
        return std::nullopt;
    }

    address = settings::applyVideoQualityToTranscodingUrl(address, request.preset, settings::PictureLimits::server);
    // The direct address already carries its token, so this step concerns transcoding addresses.
    // The search is case-sensitive.
    if (!address.contains(QLatin1String("api_key=")))
        address += (address.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?")) + QStringLiteral("api_key=")
            + request.token;
    if (request.audioStreamIndex)
        address = replaceStreamIndex(address, QStringLiteral("AudioStreamIndex"), *request.audioStreamIndex);
    if (request.subtitleStreamIndex)
        address = replaceStreamIndex(address, QStringLiteral("SubtitleStreamIndex"), *request.subtitleStreamIndex);
    return address;
}

} // namespace velmo::player
