/*
 * Converts TranscodingCodec to text and turns a stored position back into a value.
 */
#include "app/core/settings/models/transcoding_codec.h"

namespace velmo::settings {

QString name(TranscodingCodec value)
{
    switch (value) {
    case TranscodingCodec::h264:
        return QStringLiteral("h264");
    case TranscodingCodec::h265:
        return QStringLiteral("h265");
    }
    return {};
}

QString textForm(TranscodingCodec value)
{
    return QStringLiteral("TranscodingCodec.") + name(value);
}

std::optional<TranscodingCodec> transcodingCodecFromPosition(qint64 position)
{
    // Checked as a signed number before the cast, since -1 would otherwise become a huge index; 0
    // and 1 pass.
    if (position < 0 || position >= static_cast<qint64>(kAllTranscodingCodecs.size()))
        return std::nullopt;
    return kAllTranscodingCodecs[static_cast<std::size_t>(position)];
}

} // namespace velmo::settings
