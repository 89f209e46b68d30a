/*
 * Defines the settings, rules and hooks that the downloads read from the rest of the app. The rule
 * list is read through the repository provider, which in turn rests on the preference store, so a
 * failure there reaches the readers of the rules. The last two providers are neutral defaults that
 * answer with nothing until they are bound elsewhere.
 */
#include "app/features/downloads/presentation/providers/download_environment_providers.h"

#include "app/core/settings/settings_provider.h"
#include "app/core/storage/shared_preferences_provider.h"

namespace velmo::downloads {

namespace {

QCoro::Task<QList<media::SmartDownloadRule>> readRules(state::Ref ref)
{
    const auto rules = ref.watch(smartDownloadRepositoryProvider)->getRules();
    // Throwing turns the repository's failure into the provider's error state, which listeners see
    // through isError().
    if (!rules)
        throw FailureError(rules.error());
    co_return *rules;
}

QCoro::Task<RememberedAudioLookup> rememberNone(state::Ref)
{
    // The lookup itself succeeds and finds no choice for any item.
    co_return RememberedAudioLookup([](const media::MediaItem &) { return std::optional<RememberedAudioChoice>(); });
}

} // namespace

const state::Provider<bool> downloadsWifiOnlyProvider =
    state::provider<bool>(QStringLiteral("downloadsWifiOnlyProvider"),
                          [](state::Ref &ref) { return ref.watch(settings::settingsProvider).downloadsWifiOnly; });

const state::Provider<std::shared_ptr<SmartDownloadRepository>> smartDownloadRepositoryProvider =
    state::provider<std::shared_ptr<SmartDownloadRepository>>(
        QStringLiteral("smartDownloadRepositoryProvider"), [](state::Ref &ref) {
            // requireValue() throws while the preferences have no value.
            return std::make_shared<SmartDownloadRepository>(ref.watch(core::sharedPreferencesProvider).requireValue());
        });

// With noRetry() a failed read stays an error until the provider is invalidated.
const state::FutureProvider<QList<media::SmartDownloadRule>> smartDownloadRulesProvider =
    state::futureProvider<QList<media::SmartDownloadRule>>(QStringLiteral("smartDownloadRulesProvider"), &readRules)
        .noRetry();

const state::Provider<std::function<std::optional<QString>()>> downloadProtectedItemProvider =
    state::provider<std::function<std::optional<QString>()>>(
        QStringLiteral("downloadProtectedItemProvider"),
        [](state::Ref &) { return std::function<std::optional<QString>()>([] { return std::optional<QString>(); }); });

const state::FutureProvider<RememberedAudioLookup> downloadAudioChoicesProvider =
    state::futureProvider<RememberedAudioLookup>(QStringLiteral("downloadAudioChoicesProvider"), &rememberNone);

} // namespace velmo::downloads
