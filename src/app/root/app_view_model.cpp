/*
 * Feeds the root window from four watched providers. start() subscribes to each, and a callback
 * that finds a new value stores it in its member before emitting the signal, because QML rereads
 * the property as soon as the signal arrives. title() stands apart: it asks the shared translator
 * at the call and falls back to the bare key when none is set.
 */
#include "app/root/app_view_model.h"

#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/downloads/presentation/providers/download_lifecycle_provider.h"
#include "app/shared/widgets/l10n.h"

namespace velmo {

AppViewModel::AppViewModel(QObject *parent) : state::ViewModel(parent) {}

QString AppViewModel::title() const
{
    const auto translator = L10n::translator();
    return translator ? translator->tr(QStringLiteral("app_title")) : QStringLiteral("app_title");
}

void AppViewModel::start()
{
    // The value is ignored; the subscription itself is what keeps the provider alive.
    watch(downloads::downloadLifecycleProvider, [](const std::monostate &) {});
    watch(core::routerProvider, [this](const std::shared_ptr<router::Router> &r) {
        if (r == m_router)
            return;
        m_router = r;
        Q_EMIT routerChanged();
    });
    watch(core::sharedPreferencesProvider,
          [this](const state::AsyncValue<std::shared_ptr<storage::PreferenceStore>> &value) {
              const auto *store = value.value();
              // Either the value or the store in it may be null; both give an empty name and so no
              // notice.
              const QString keptAs = store && *store ? (*store)->setAsideAs() : QString();
              // The first notice stays: later store values neither replace it nor signal again.
              if (keptAs.isEmpty() || !m_startNotice.isEmpty())
                  return;
              m_startNotice = QStringLiteral("No se pudieron leer los ajustes guardados; se conservaron como «")
                  + keptAs + QStringLiteral("» y la aplicación empieza con los ajustes por defecto.");
              Q_EMIT startNoticeChanged();
          });
    // Only a change of the theme mode concerns the root view.
    watch(settings::settingsProvider, [this](const settings::SettingsState &s) {
        const int mode = static_cast<int>(s.themeMode);
        if (mode == m_themeMode)
            return;
        m_themeMode = mode;
        Q_EMIT themeModeChanged();
    });
}

} // namespace velmo
