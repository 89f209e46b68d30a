/*
 * Tells whether a playback state lists a control for an action; an empty list offers none.
 */
#include "platform/media_session/media_session.h"

#include <algorithm>

namespace velmo::media_session {

bool PlaybackState::offers(MediaAction action) const
{
    return std::any_of(controls.begin(), controls.end(),
                       [action](const MediaControl &c) { return c.action == action; });
}

} // namespace velmo::media_session
