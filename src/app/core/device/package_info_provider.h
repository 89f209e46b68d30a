#pragma once

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace velmo::core {

// The installed application's package information, shown by the settings screen as
// "Korvel Velmo v<version> (<buildNumber>)".
struct PackageInfo {
    QString appName;     // "Korvel Velmo"
    QString version;     // the project's major.minor.patch, e.g. "1.0.10"
    QString buildNumber; // the project's fourth version component, "1" when it has none

    bool operator==(const PackageInfo &) const = default;
};

// Fixed at build time from the CMake project version.
PackageInfo currentPackageInfo();

QCoro::Task<PackageInfo> loadPackageInfo();

// Kept for the whole run.
extern const state::FutureProvider<PackageInfo> packageInfoProvider;

} // namespace velmo::core
