#pragma once

#include "app/core/media/device_profile.h"

#include <QString>

namespace velmo::catalog {

// The one capability profile this application sends, "Korvel Velmo (MPV)": direct play of the
// common video and audio containers, HLS transcodes in MPEG-TS with `videoCodec` ("h264" or
// "hevc"), and the subtitle formats libmpv shows.
media::DeviceProfile defaultDeviceProfile(const QString &videoCodec);

} // namespace velmo::catalog
