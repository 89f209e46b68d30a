#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/features/player/data/playback_preferences_service.h"
#include "platform/state/container.h"

#include <memory>

namespace velmo::player {

// The system media-session handler that owns the playback engine for the whole run. It reports
// playback through the active source's catalogue, which it is handed at start and whenever the
// active source changes.
class VelmoAudioHandler {
public:
    explicit VelmoAudioHandler(bool hardwareAcceleration) : m_hardwareAcceleration(hardwareAcceleration) {}
    bool hardwareAcceleration() const { return m_hardwareAcceleration; }

    void setCatalog(std::shared_ptr<catalog::IMediaRepository> catalog) { m_catalog = std::move(catalog); }
    const std::shared_ptr<catalog::IMediaRepository> &catalog() const { return m_catalog; }
    void setPlaybackPreferences(std::shared_ptr<PlaybackPreferencesService> preferences)
    {
        m_preferences = std::move(preferences);
    }
    const std::shared_ptr<PlaybackPreferencesService> &playbackPreferences() const { return m_preferences; }

private:
    bool m_hardwareAcceleration;
    std::shared_ptr<catalog::IMediaRepository> m_catalog;
    std::shared_ptr<PlaybackPreferencesService> m_preferences;
};

// Created once at start-up and kept for the whole run.
extern const state::FutureProvider<std::shared_ptr<VelmoAudioHandler>> audioHandlerProvider;

} // namespace velmo::player
