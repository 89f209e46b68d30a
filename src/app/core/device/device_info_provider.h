#pragma once

#include "platform/result/failure.h"
#include "platform/state/container.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace velmo::core {

// The identity of this installation towards media servers.
struct DeviceInfo {
    QString deviceId;      // random v4 UUID in lower case, kept under "app_device_id"
    QString deviceName;    // the running system's name: "Windows", "Linux"
    QString clientName;    // "Korvel Velmo"
    QString clientVersion; // "1.0.10", independent of the program's own version

    bool operator==(const DeviceInfo &) const = default;
};

QString deviceIdPreferenceKey(); // "app_device_id"
QString runningSystemName();

// Reads the device id from the store, creating and storing a new one (and waiting for the write)
// when there is none. A stored text is used as it is, even an empty one.
QCoro::Task<Result<DeviceInfo>> readOrCreateDeviceInfo(std::shared_ptr<storage::PreferenceStore> store);

QCoro::Task<DeviceInfo> buildDeviceInfo(state::Ref ref);

// Kept for the whole run. Readers that arrive during the first computation share it, so only
// one id is ever created; a failed write of a new id fails the cell (a retry creates another).
extern const state::FutureProvider<DeviceInfo> deviceInfoProvider;

} // namespace velmo::core
