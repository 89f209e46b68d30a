#pragma once

#include "app/features/player/domain/engines/i_media_engine.h"

#include <QQmlEngine>

namespace velmo::player {

// Lets QML screens hold the engine (typed `MediaEngine`) without creating one.
struct MediaEngineType {
    Q_GADGET
    QML_FOREIGN(velmo::player::IMediaEngine)
    QML_NAMED_ELEMENT(MediaEngine)
    QML_UNCREATABLE("The media engine is owned by the media-session handler.")
};

} // namespace velmo::player
