/*
 * Provides default download controls with both URLs empty, which stand until the provider is bound
 * elsewhere.
 */
#include "app/core/downloads/download_controls_provider.h"

namespace velmo::downloads {

const state::Provider<DownloadControls> downloadControlsProvider = state::provider<DownloadControls>(
    QStringLiteral("downloadControlsProvider"), [](state::Ref &) { return DownloadControls{}; });

} // namespace velmo::downloads
