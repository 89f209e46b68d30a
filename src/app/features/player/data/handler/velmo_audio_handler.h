#pragma once

#include "platform/state/container.h"

#include <memory>

namespace velmo::player {

// The system media-session handler that owns the playback engine for the whole run.
class VelmoAudioHandler {
public:
    explicit VelmoAudioHandler(bool hardwareAcceleration) : m_hardwareAcceleration(hardwareAcceleration) {}
    bool hardwareAcceleration() const { return m_hardwareAcceleration; }

private:
    bool m_hardwareAcceleration;
};

// Created once at start-up and kept for the whole run.
extern const state::FutureProvider<std::shared_ptr<VelmoAudioHandler>> audioHandlerProvider;

} // namespace velmo::player
