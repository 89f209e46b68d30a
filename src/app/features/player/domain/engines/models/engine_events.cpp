/*
 * Gives an engine error its text form by putting a fixed prefix before the unchanged message.
 */
#include "app/features/player/domain/engines/models/engine_events.h"

namespace velmo::player {

QString EngineError::toString() const
{
    return QStringLiteral("EngineError: ") + message;
}

} // namespace velmo::player
