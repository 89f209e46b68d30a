#include "app/features/downloads/presentation/providers/download_lifecycle_provider.h"

#include "app/core/platform/app_lifecycle.h"
#include "app/core/sources/media_server_providers.h"
#include "app/features/downloads/presentation/providers/download_environment_providers.h"
#include "app/features/downloads/presentation/providers/download_providers.h"
#include "platform/logging/log_category.h"

#include <QObject>
#include <QTimer>

namespace velmo::downloads {

namespace {

const LogCategory kLog{QStringLiteral("Downloads")};

// Reads the controller and waits for it; never throws.
QCoro::Task<> refreshStep(state::Container *container, bool environmentChanged)
{
    try {
        const auto controller = container->read(downloadsControllerProvider.notifier());
        if (environmentChanged) {
            auto changing = controller->environmentChanged();
            co_await changing;
        } else {
            auto resuming = controller->resumeDownloads();
            co_await resuming;
        }
    } catch (...) {
        kLog.warning(QStringLiteral("Lifecycle refresh skipped: ") + describeException(std::current_exception()));
    }
}

std::monostate startLifecycle(state::Ref &ref)
{
    state::Container *container = &ref.container();
    // Owns the connection to the lifecycle and the first refresh's timer; both end with the cell.
    auto context = std::make_shared<std::unique_ptr<QObject>>(std::make_unique<QObject>());
    ref.onDispose([context] { context->reset(); });

    const auto lifecycle = ref.read(core::appLifecycleProvider);
    QObject::connect(lifecycle.get(), &core::AppLifecycle::returnedToForeground, context->get(),
                     [container] { refreshStep(container, false); });
    ref.listen(downloadConnectivityProvider, [container](const auto &) { refreshStep(container, true); });
    ref.listen(sources::activeServerDetailsProvider, [container](const auto &) { refreshStep(container, true); });
    auto wifiOnly = std::make_shared<std::optional<bool>>();
    ref.listen(
        downloadsWifiOnlyProvider,
        [container, wifiOnly](const bool &now) {
            // Only a change of the switch counts, not a rebuild that keeps it.
            const bool before = wifiOnly->value_or(now);
            *wifiOnly = now;
            if (before != now)
                refreshStep(container, true);
        },
        true);
    // The first refresh of the run, once the work under way is done.
    QTimer::singleShot(0, context->get(), [container] { refreshStep(container, true); });
    return std::monostate{};
}

} // namespace

const state::Provider<std::monostate> downloadLifecycleProvider =
    state::provider<std::monostate>(QStringLiteral("downloadLifecycleProvider"), &startLifecycle);

} // namespace velmo::downloads
