/*
 * Builds the list of library state that playback makes stale, as a provider with a plain value.
 * The builder ignores its Ref, so the list depends on no other cell and reading it loads nothing
 * from the library.
 */
#include "app/features/player/presentation/providers/player_refresh_targets.h"

#include "app/core/library/library_providers.h"
#include "app/core/library/series_providers.h"

namespace velmo::player {

namespace {

// The library's cells that hold positions, played marks and next-up entries.
QList<PlayerRefreshTarget> libraryCellsPlaybackChanges(state::Ref &)
{
    // A FamilyBase entry covers a whole family, so no item or season id has to be known here.
    return {
        state::FamilyBase(library::itemDetailProvider),         state::FamilyBase(library::playableItemProvider),
        state::FamilyBase(library::seasonEpisodesProvider),     state::FamilyBase(library::nextUpEpisodeProvider),
        state::FamilyBase(library::libraryResumeItemsProvider), state::CellBase(library::resumeItemsProvider),
        state::CellBase(library::nextUpItemsProvider),
    };
}

} // namespace

const state::Provider<QList<PlayerRefreshTarget>> playerRefreshTargetsProvider =
    state::provider<QList<PlayerRefreshTarget>>(QStringLiteral("playerRefreshTargetsProvider"),
                                                &libraryCellsPlaybackChanges);

} // namespace velmo::player
