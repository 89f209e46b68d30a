#pragma once

#include "app/jellyfin_api/jellyfin_client.h"
#include "platform/state/container.h"
#include "platform/storage/preference_store.h"

#include <memory>
#include <optional>

namespace velmo::sources {

// Reads the signed-in user's settings from the Jellyfin server.
class UserRepository {
public:
    UserRepository(std::shared_ptr<jellyfin::JellyfinClient> client, std::shared_ptr<storage::PreferenceStore> store);

    // The "AudioLanguagePreference" of the current user's "Configuration", or none when the
    // server keeps none. "User not logged in" without a stored user id.
    QCoro::Task<Result<std::optional<QString>>> getAudioLanguagePreference() const;

private:
    std::shared_ptr<jellyfin::JellyfinClient> m_client;
    std::shared_ptr<storage::PreferenceStore> m_store;
};

extern const state::FutureProvider<std::shared_ptr<UserRepository>> userRepositoryProvider;
// The user's preferred audio language on the Jellyfin server; none when the request fails, when
// no user is signed in or when the active source is not a Jellyfin server (nothing is asked then).
extern const state::FutureProvider<std::optional<QString>> audioLanguagePreferenceProvider;

} // namespace velmo::sources
