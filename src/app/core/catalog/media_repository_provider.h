#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/core/settings/models/setting_enums.h"
#include "platform/state/container.h"

#include <memory>

namespace velmo::catalog {

// The codec text transcodes ask for: "hevc" for H.265, "h264" otherwise.
QString transcodingCodecText(settings::TranscodingCodec codec);

// The catalogue of the active source: for an FTP or SFTP source the file-share catalogue,
// otherwise the Jellyfin catalogue over the client bound to the source. Rebuilt
// when the active source or its client changes; a change of the codec setting reaches the same
// repository without a rebuild. Disposed when nothing watches it.
extern const state::FutureProvider<std::shared_ptr<IMediaRepository>> mediaRepositoryProvider;

// What the repository of a mediaRepositoryProvider value can do; nothing while there is none
// (loading, failed or empty).
media::SourceCapabilities capabilitiesOf(const state::AsyncValue<std::shared_ptr<IMediaRepository>> &value);

} // namespace velmo::catalog
