#pragma once

#include "app/features/player/data/handler/velmo_audio_handler.h"
#include "platform/state/container.h"

#include <functional>
#include <memory>

namespace velmo::player {

// What the handler is built over: the run's engine and the system's media services. Tests
// replace it with fakes.
struct AudioHandlerPlatform {
    std::function<std::shared_ptr<IMediaEngine>(bool enableHardwareAcceleration)> makeEngine;
    // May give none: the app then runs without system media controls.
    std::function<std::shared_ptr<media_session::IMediaSession>()> makeMediaSession;
    std::function<std::shared_ptr<media_session::IAudioSession>()> makeAudioSession;
    std::function<std::shared_ptr<power::IWakeLock>()> makeWakeLock;
};

// The desktop's: MpvEngine, MPRIS on the session bus (none when there is no bus or it refuses
// the registration, which is logged), the reporting audio session and the screen saver's lock.
extern const state::Provider<AudioHandlerPlatform> audioHandlerPlatformProvider;

// The handler of the run, with its engine made from the preference "hardware_acceleration"
// (absent: on). Start-up awaits it; it lives for the whole run and disposes the engine when it
// ends. It is handed the active source's catalogue, now and after every change of source, and the
// remembered audio languages; neither can fail it.
extern const state::FutureProvider<std::shared_ptr<VelmoAudioHandler>> audioHandlerProvider;

} // namespace velmo::player
