/*
 * Reads the preferred audio language from the current user's data on the server and offers it as a
 * cell. The cell looks at the active source first and only then asks for the repository, which is
 * built once the client and the preference store are ready. The repository keeps failure and
 * absence apart in its Result; the cell turns both into none.
 */
#include "app/core/sources/user_repository.h"

#include "app/core/sources/jellyfin_client_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/jellyfin_api/jellyfin_exception.h"

namespace velmo::sources {

UserRepository::UserRepository(std::shared_ptr<jellyfin::JellyfinClient> client,
                               std::shared_ptr<storage::PreferenceStore> store)
    : m_client(std::move(client)), m_store(std::move(store))
{}

QCoro::Task<Result<std::optional<QString>>> UserRepository::getAudioLanguagePreference() const
{
    // Only the presence of a stored user id is tested, and without one the method ends before any
    // request is made.
    if (!m_store->getString(keys::authUserId))
        co_return fail(QStringLiteral("User not logged in"));
    // This copy keeps the client alive while the coroutine is suspended. No member is read after
    // this line, so the request does not depend on the repository outliving it.
    const auto client = m_client;
    try {
        const auto user = co_await client->user().currentUser();
        const auto &raw = *user.raw;
        const auto configuration = raw.find("Configuration");
        // Absence is a success without a value, whereas a wrong type is a failure. For example, a
        // "Configuration" of null gives none, and one that is a list gives "Unexpected error" with
        // a FormatError attached.
        if (configuration == raw.end() || configuration->is_null())
            co_return std::optional<QString>();
        if (!configuration->is_object())
            co_return fail(QStringLiteral("Unexpected error"),
                           std::make_exception_ptr(FormatError(QStringLiteral("Configuration is not an object"))));
        const auto language = configuration->find("AudioLanguagePreference");
        if (language == configuration->end() || language->is_null())
            co_return std::optional<QString>();
        if (!language->is_string())
            co_return fail(
                QStringLiteral("Unexpected error"),
                std::make_exception_ptr(FormatError(QStringLiteral("AudioLanguagePreference is not a text"))));
        // An empty text is passed on as a value and is not turned into none.
        co_return std::optional<QString>(QString::fromStdString(language->get<std::string>()));
    } catch (const jellyfin::JellyfinException &e) {
        // An API error keeps its own message for the caller, while anything else gets the general
        // text below. Both attach the original exception, so the cause is not lost.
        co_return fail(e.message(), std::current_exception());
    } catch (...) {
        co_return fail(QStringLiteral("Unexpected error"), std::current_exception());
    }
}

namespace {

QCoro::Task<std::shared_ptr<UserRepository>> buildUserRepository(state::Ref ref)
{
    const auto client = co_await ref.watchFuture(jellyfinClientProvider);
    const auto store = co_await ref.watchFuture(core::sharedPreferencesProvider);
    co_return std::make_shared<UserRepository>(client, store);
}

QCoro::Task<std::optional<QString>> readAudioLanguagePreference(state::Ref ref)
{
    // Only a Jellyfin server keeps such a preference; a file share's address is never asked.
    const auto server = co_await ref.watchFuture(activeServerDetailsProvider);
    // Must come before the repository is awaited, since building that awaits the Jellyfin client.
    if (!server || !server->isJellyfin())
        co_return std::nullopt;
    const auto repository = co_await ref.watchFuture(userRepositoryProvider);
    const auto preference = co_await repository->getAudioLanguagePreference();
    // Two layers are unwrapped here: a failed Result becomes none, and a successful one gives its
    // inner optional, which may itself be empty.
    co_return preference ? *preference : std::nullopt;
}

} // namespace

const state::FutureProvider<std::shared_ptr<UserRepository>> userRepositoryProvider =
    state::futureProvider<std::shared_ptr<UserRepository>>(QStringLiteral("userRepositoryProvider"),
                                                           &buildUserRepository);

const state::FutureProvider<std::optional<QString>> audioLanguagePreferenceProvider =
    state::futureProvider<std::optional<QString>>(QStringLiteral("audioLanguagePreferenceProvider"),
                                                  &readAudioLanguagePreference);

} // namespace velmo::sources
