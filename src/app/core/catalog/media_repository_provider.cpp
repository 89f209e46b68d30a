/*
 * Builds the catalogue for the active source inside one auto-disposed provider whose body is a
 * coroutine. It awaits the active server first, then the stored preferences for a file share or
 * the Jellyfin client otherwise. On the Jellyfin path a settings listener then keeps the codec of
 * the finished repository current. Two small helpers turn a codec setting into request text and a
 * provider value into capabilities.
 */
#include "app/core/catalog/media_repository_provider.h"

#include "app/core/catalog/ftp_sftp_media_repository.h"
#include "app/core/catalog/media_repository.h"
#include "app/core/network/ftp_sftp_stream_proxy.h"
#include "app/core/settings/settings_provider.h"
#include "app/core/sources/jellyfin_client_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/shared_preferences_provider.h"

namespace velmo::catalog {

QString transcodingCodecText(settings::TranscodingCodec codec)
{
    return codec == settings::TranscodingCodec::h265 ? QStringLiteral("hevc") : QStringLiteral("h264");
}

media::SourceCapabilities capabilitiesOf(const state::AsyncValue<std::shared_ptr<IMediaRepository>> &value)
{
    // value() is read in the Data form alone. Even then the shared pointer can be null, since
    // buildRepository returns null once unmounted, hence the double test below.
    const auto *repository =
        value.form() == state::AsyncValue<std::shared_ptr<IMediaRepository>>::Form::Data ? value.value() : nullptr;
    return repository && *repository ? (*repository)->capabilities() : media::SourceCapabilities{};
}

namespace {

void followCodecSetting(const std::weak_ptr<MediaRepository> &weak, const settings::SettingsState &next)
{
    // Equal codecs change nothing, so every new snapshot can be passed on.
    if (auto repository = weak.lock())
        repository->updatePreferredCodec(transcodingCodecText(next.preferredTranscodingCodec));
}

QCoro::Task<std::shared_ptr<IMediaRepository>> buildRepository(state::Ref ref)
{
    // The provider may be disposed during an await, so mounted() is checked after each one before
    // ref is used again.
    const auto server = co_await ref.watchFuture(sources::activeServerDetailsProvider);
    if (!ref.mounted())
        co_return std::shared_ptr<IMediaRepository>();
    if (server && server->isFileShare()) {
        const auto store = co_await ref.watchFuture(core::sharedPreferencesProvider);
        if (!ref.mounted())
            co_return std::shared_ptr<IMediaRepository>();
        co_return std::make_shared<FtpSftpMediaRepository>(*server, store, ref.read(network::streamProxyProvider),
                                                           ref.clock());
    }
    const auto client = co_await ref.watchFuture(sources::jellyfinClientProvider);
    if (!ref.mounted())
        co_return std::shared_ptr<IMediaRepository>();
    // Read rather than watched, so that a settings change does not rebuild the repository.
    const auto settings = ref.read(settings::settingsProvider);
    auto repository =
        std::make_shared<MediaRepository>(client, server, transcodingCodecText(settings.preferredTranscodingCodec));
    // A strong pointer in the listener would keep the repository alive as long as the listener
    // itself.
    std::weak_ptr<MediaRepository> weak = repository;
    ref.listen(settings::settingsProvider,
               [weak](const settings::SettingsState &next) { followCodecSetting(weak, next); });
    co_return repository;
}

} // namespace

const state::FutureProvider<std::shared_ptr<IMediaRepository>> mediaRepositoryProvider =
    state::futureProvider<std::shared_ptr<IMediaRepository>>(QStringLiteral("mediaRepositoryProvider"),
                                                             &buildRepository)
        .autoDispose();

} // namespace velmo::catalog
