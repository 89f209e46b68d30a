/*
 * Builds the provider overrides that let downloads read from the player without including its
 * headers in their own code. Two are functions that produce a lookup, one answering with the
 * loaded item's id and one with the remembered audio choice; the lookups query the player at each
 * call, so they follow later changes. downloadsBindings() gathers these with the record list and
 * the controls' addresses for the container built at start-up.
 */
#include "app/root/downloads_bindings.h"

#include "app/core/downloads/download_controls_provider.h"
#include "app/features/downloads/presentation/providers/download_environment_providers.h"
#include "app/features/downloads/presentation/providers/download_providers.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/features/player/data/playback_preferences_service_provider.h"
#include "app/features/player/domain/models/parsed_audio_preference.h"

namespace velmo {

namespace {

using ProtectedItem = std::function<std::optional<QString>()>;

// The item the handler has published to the system's media controls, read at each call.
ProtectedItem itemLoadedInThePlayer(state::Ref &ref)
{
    // The returned function keeps the container, not the ref, so the container must outlive it.
    state::Container *container = &ref.container();
    return [container]() -> std::optional<QString> {
        const auto handler = container->read(player::audioHandlerProvider);
        // No id is given unless the handler has loaded, its value is present and the pointer in it
        // is set.
        if (!handler.isData() || !handler.value() || !*handler.value())
            return std::nullopt;
        const auto &nowPlaying = (*handler.value())->nowPlaying();
        return nowPlaying ? std::optional(nowPlaying->id) : std::nullopt;
    };
}

// The ref is taken by value so that the coroutine has its own copy across the suspension.
QCoro::Task<downloads::RememberedAudioLookup> rememberedAudio(state::Ref ref)
{
    auto waiting = ref.watchFuture(player::playbackPreferencesServiceProvider);
    const std::shared_ptr<player::PlaybackPreferencesService> preferences = co_await waiting;
    // The lookup shares ownership of the service, which therefore lives as long as the lookup
    // does.
    co_return downloads::RememberedAudioLookup(
        [preferences](const media::MediaItem &item) -> std::optional<downloads::RememberedAudioChoice> {
            // An episode uses its series' preference, so two episodes with the same seriesId get
            // the same choice; an item without one is looked up by its own id.
            const auto stored = item.seriesId ? preferences->getSeriesPreference(*item.seriesId)
                                              : preferences->getMoviePreference(item.id);
            const auto parsed = player::ParsedAudioPreference::parse(stored);
            if (!parsed)
                return std::nullopt;
            return downloads::RememberedAudioChoice{parsed->language, parsed->index};
        });
}

} // namespace

state::Override downloadControlsBinding()
{
    return downloads::downloadControlsProvider.overrideWithValue(
        {QUrl(QStringLiteral("qrc:/qt/qml/Velmo/Downloads/DownloadButton.qml")),
         QUrl(QStringLiteral("qrc:/qt/qml/Velmo/Downloads/SmartDownloadButton.qml"))});
}

std::vector<state::Override> downloadsBindings()
{
    return {downloads::downloadRecordsFromQueue(),
            downloads::downloadProtectedItemProvider.overrideWith(&itemLoadedInThePlayer),
            downloads::downloadAudioChoicesProvider.overrideWith(&rememberedAudio), downloadControlsBinding()};
}

} // namespace velmo
