#include "app/features/player/presentation/providers/player_refresh_targets.h"

namespace velmo::player {

const state::Provider<QList<PlayerRefreshTarget>> playerRefreshTargetsProvider =
    state::provider<QList<PlayerRefreshTarget>>(QStringLiteral("playerRefreshTargetsProvider"),
                                                [](state::Ref &) { return QList<PlayerRefreshTarget>{}; });

} // namespace velmo::player
