#pragma once

#include "platform/state/container.h"

#include <QCoro/QCoroTask>

#include <variant>

namespace velmo::core {

// The permissions the player asks for before playback. A desktop system has nothing to grant
// here: both requests answer yes at once, without asking the system or showing a dialog.
class PermissionService : public state::Notifier<std::monostate> {
public:
    std::monostate build(state::Ref &ref) override;

    // Reading the media files the app plays and stores.
    QCoro::Task<bool> requestStoragePermission();
    // Showing the playback notification and media controls.
    QCoro::Task<bool> requestNotificationPermission();
};

// Without state; disposed when nothing watches it.
extern const state::NotifierProvider<PermissionService> permissionServiceProvider;

} // namespace velmo::core
