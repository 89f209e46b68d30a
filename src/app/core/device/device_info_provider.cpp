/*
 * Builds the device identity in two steps: the provider's coroutine waits for the preference
 * store, then the id is read from it, or made and written. Failures change form on the way: the
 * inner function returns them as a Result, the outer one throws them.
 */
#include "app/core/device/device_info_provider.h"

#include "app/core/storage/shared_preferences_provider.h"

#include <QSysInfo>
#include <QUuid>

namespace velmo::core {

QString deviceIdPreferenceKey()
{
    return QStringLiteral("app_device_id");
}

QString runningSystemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    return QSysInfo::productType();
#endif
}

QCoro::Task<Result<DeviceInfo>> readOrCreateDeviceInfo(std::shared_ptr<storage::PreferenceStore> store)
{
    auto id = store->getString(deviceIdPreferenceKey());
    if (!id) {
        const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        const auto written = co_await store->setString(deviceIdPreferenceKey(), created);
        // Returning before `id` is set keeps an id that was not stored from being handed out.
        if (!written)
            co_return std::unexpected(written.error());
        id = created;
    }
    co_return DeviceInfo{*id, runningSystemName(), QStringLiteral("Korvel Velmo"), QStringLiteral("1.0.10")};
}

QCoro::Task<DeviceInfo> buildDeviceInfo(state::Ref ref)
{
    auto store = co_await ref.watchFuture(sharedPreferencesProvider);
    // The await may resume after the cell was recomputed; stopping here keeps an outdated run from
    // writing an id of its own.
    if (!ref.mounted())
        throw StateError(QStringLiteral("deviceInfoProvider was recomputed"));
    const auto info = co_await readOrCreateDeviceInfo(store);
    if (!info)
        throw Error(info.error().message());
    co_return *info;
}

const state::FutureProvider<DeviceInfo> deviceInfoProvider = state::futureProvider<DeviceInfo>(
    QStringLiteral("deviceInfoProvider"), [](state::Ref ref) { return buildDeviceInfo(std::move(ref)); });

} // namespace velmo::core
