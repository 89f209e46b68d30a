#pragma once

#include "platform/state/container.h"

#include <vector>

namespace velmo {

// What the downloads read of the rest of the app, bound at start-up where the features meet:
// the record list the library and the player read follows the download queue, smart-download
// clean-up spares the item the player has loaded, and a download asks for the audio language
// the player remembers; an item's detail page shows the downloads' controls.
std::vector<state::Override> downloadsBindings();

// The one of them that gives an item's detail page the downloads feature's controls.
state::Override downloadControlsBinding();

} // namespace velmo
