#pragma once

#include "platform/state/container.h"

#include <vector>

namespace velmo {

// What the downloads read of the rest of the app, bound at start-up where the features meet:
// the record list the library and the player read follows the download queue, smart-download
// clean-up spares the item the player has loaded, and a download asks for the audio language
// the player remembers.
std::vector<state::Override> downloadsBindings();

} // namespace velmo
