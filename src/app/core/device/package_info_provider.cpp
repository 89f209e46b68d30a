/*
 * Hands out package information put together from build-time macros, through a coroutine that
 * never suspends, so that it fits a future provider.
 */
#include "app/core/device/package_info_provider.h"

#ifndef VELMO_VERSION
#error "VELMO_VERSION is set by src/app/CMakeLists.txt from the project version"
#endif

namespace velmo::core {

PackageInfo currentPackageInfo()
{
    // QStringLiteral takes only string literals, so both macros must expand to quoted text.
    return PackageInfo{QStringLiteral("Korvel Velmo"), QStringLiteral(VELMO_VERSION),
                       QStringLiteral(VELMO_BUILD_NUMBER)};
}

QCoro::Task<PackageInfo> loadPackageInfo()
{
    co_return currentPackageInfo();
}

const state::FutureProvider<PackageInfo> packageInfoProvider = state::futureProvider<PackageInfo>(
    QStringLiteral("packageInfoProvider"), [](state::Ref) { return loadPackageInfo(); });

} // namespace velmo::core
