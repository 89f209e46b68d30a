#pragma once

namespace velmo::jellyfin {

// An area of the server's API that the app does not use; it holds nothing.
class JellyfinSyncPlayApi {};

} // namespace velmo::jellyfin
