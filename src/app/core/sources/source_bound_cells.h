#pragma once

#include "platform/state/container.h"

#include <functional>

namespace velmo::sources {

// The cells bound to the active source, discarded whenever another source is chosen (or none).
// Each feature registers its own cells with a rank, so they are invalidated in a fixed order
// whichever library defines them: 10 client, 20 user repository, 30 audio-language preference,
// 40 sign-in repository, 50 sign-in state, 60 catalogue, 70.. library lists, 130 hidden libraries.
void registerSourceBoundCell(int rank, std::function<void(state::Container &)> invalidate);
void invalidateSourceBoundCells(state::Container &container);

} // namespace velmo::sources
