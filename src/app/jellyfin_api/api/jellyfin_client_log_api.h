#pragma once

namespace velmo::jellyfin {

// An area of the server's API that the app does not use; it holds nothing.
class JellyfinClientLogApi {};

} // namespace velmo::jellyfin
