#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmo::settings {

// The video codec asked of the server when it transcodes, stored by position.
enum class TranscodingCodec { h264, h265 };

inline constexpr std::array kAllTranscodingCodecs{TranscodingCodec::h264, TranscodingCodec::h265};

// The value's identifier, e.g. "h264".
QString name(TranscodingCodec value);
// "TranscodingCodec.<name>", the value's text form.
QString textForm(TranscodingCodec value);
// The value at a stored position; none outside the range.
std::optional<TranscodingCodec> transcodingCodecFromPosition(qint64 position);
inline int position(TranscodingCodec value) { return static_cast<int>(value); }

} // namespace velmo::settings
