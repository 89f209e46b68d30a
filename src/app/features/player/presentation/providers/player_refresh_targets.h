#pragma once

#include "platform/state/container.h"

#include <QList>

#include <variant>

namespace velmo::player {

// A cell, or every member of a family, that playback makes stale.
using PlayerRefreshTarget = std::variant<state::FamilyBase, state::CellBase>;

// What PlayerController::stop invalidates, in order, so the library screens reload positions and
// next-up entries. The player cannot name the library's cells; the app shell supplies them (by
// an override of this cell in the run's container). Empty by default.
extern const state::Provider<QList<PlayerRefreshTarget>> playerRefreshTargetsProvider;

} // namespace velmo::player
