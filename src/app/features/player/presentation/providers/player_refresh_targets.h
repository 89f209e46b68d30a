#pragma once

#include "platform/state/container.h"

#include <QList>

#include <variant>

namespace velmo::player {

// A cell, or every member of a family, that playback makes stale.
using PlayerRefreshTarget = std::variant<state::FamilyBase, state::CellBase>;

// What PlayerController::stop invalidates, in order, so the library screens reload positions and
// next-up entries: the library cells of items, playable items, season episodes, next-up episodes
// and library resume rows, then the resume and next-up rows. Tests override it.
extern const state::Provider<QList<PlayerRefreshTarget>> playerRefreshTargetsProvider;

} // namespace velmo::player
