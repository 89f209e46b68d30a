#pragma once

// A container with the media-session handler over a scripted engine, on a fake clock, with a
// scripted catalogue as the active source's.

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/sources/user_repository.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/features/player/data/playback_preferences_service_provider.h"
#include "platform/media_session/fake_media_session.h"
#include "platform/storage/in_memory_preference_store.h"
#include "player_fakes.h"
#include "support/await_task.h"

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace velmo::test {

struct PlayerFixture {
    std::shared_ptr<storage::InMemoryPreferenceStore> store = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeMediaEngine> engine = std::make_shared<FakeMediaEngine>();
    std::shared_ptr<media_session::FakeMediaSession> session = std::make_shared<media_session::FakeMediaSession>();
    std::shared_ptr<media_session::FakeAudioSession> audioSession = std::make_shared<media_session::FakeAudioSession>();
    std::shared_ptr<power::FakeWakeLock> wakeLock = std::make_shared<power::FakeWakeLock>();
    std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
    std::optional<QString> serverAudioLanguage;
    std::optional<sources::MediaServer> activeServer;
    std::unique_ptr<state::Container> container;

    PlayerFixture()
    {
        sources::MediaServer server;
        server.id = QStringLiteral("u1@http://127.0.0.1:8096");
        server.url = QStringLiteral("http://127.0.0.1:8096");
        server.token = QStringLiteral("s3cr3t-token");
        server.userId = QStringLiteral("u1");
        activeServer = server;

        platform.makeEngine = [e = engine](bool) -> std::shared_ptr<player::IMediaEngine> { return e; };
        platform.makeMediaSession = [m = session]() -> std::shared_ptr<media_session::IMediaSession> { return m; };
        platform.makeAudioSession = [a = audioSession]() -> std::shared_ptr<media_session::IAudioSession> { return a; };
        platform.makeWakeLock = [w = wakeLock]() -> std::shared_ptr<power::IWakeLock> { return w; };
    }

    // What the handler is built over: the fakes above, unless a test changes it before start().
    player::AudioHandlerPlatform platform;

    // Builds the container (once the test has set what it needs) and waits for the handler.
    std::shared_ptr<player::VelmoAudioHandler> start(bool withMediaSession = true,
                                                     std::vector<state::Override> extra = {})
    {
        if (!withMediaSession)
            platform.makeMediaSession = [] { return std::shared_ptr<media_session::IMediaSession>(); };
        std::vector<state::Override> overrides{
            core::sharedPreferencesProvider.overrideWithValue(store),
            player::audioHandlerPlatformProvider.overrideWithValue(platform),
            catalog::mediaRepositoryProvider.overrideWithValue(repository),
            sources::audioLanguagePreferenceProvider.overrideWithValue(serverAudioLanguage),
            sources::activeServerDetailsProvider.overrideWithValue(activeServer),
        };
        for (auto &o : extra)
            overrides.push_back(std::move(o));
        container = std::make_unique<state::Container>(std::move(overrides), clock);
        auto made = awaitTask(container->future(player::audioHandlerProvider));
        // The catalogue reaches the handler through a listener: let it settle.
        for (int i = 0; i < 5 && !made->repository(); ++i)
            QCoreApplication::processEvents();
        return made;
    }

    // Advances the fake clock in steps, letting the event loop run in between.
    void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = std::chrono::milliseconds(500))
    {
        for (auto done = std::chrono::milliseconds(0); done < by; done += step) {
            clock->advance(std::min(step, by - done));
            QCoreApplication::processEvents();
        }
    }
};

} // namespace velmo::test
