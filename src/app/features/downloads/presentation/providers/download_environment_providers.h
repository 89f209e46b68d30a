#pragma once

#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/downloads/smart_download_repository.h"
#include "app/core/media/smart_download_rule.h"
#include "app/features/downloads/domain/download_audio_choice.h"
#include "platform/state/container.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmo::downloads {

// The current connection kinds, as the downloads read them (the app's one connectivity cell).
using core::downloadConnectivityProvider;

// The one place the downloads read their setting: whether they are limited to Wi-Fi
// (SettingsState.downloadsWifiOnly). Follows the settings.
extern const state::Provider<bool> downloadsWifiOnlyProvider;

// The smart-download rule store over the run's preference store; fails while the store is not
// loaded (start-up loads it first). Kept for the whole run.
extern const state::Provider<std::shared_ptr<SmartDownloadRepository>> smartDownloadRepositoryProvider;

// The stored rules in order; an error when they cannot be read. Invalidated after a rule is set or
// removed. Kept for the whole run.
extern const state::FutureProvider<QList<media::SmartDownloadRule>> smartDownloadRulesProvider;

// A function that names, each time it is called, the item the player has loaded (published to the
// system's media controls), or none: smart-download clean-up never deletes it. Start-up binds it
// to the media-session handler; unbound it names none. Kept for the whole run.
extern const state::Provider<std::function<std::optional<QString>()>> downloadProtectedItemProvider;

// Where the audio choices remembered by the player are read for a download's audio stream.
// Start-up binds it to the player's remembered languages; unbound it remembers none.
extern const state::FutureProvider<RememberedAudioLookup> downloadAudioChoicesProvider;

} // namespace velmo::downloads
