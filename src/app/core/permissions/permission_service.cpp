/*
 * Answers both permission requests with true from coroutines that await nothing, so no caller is
 * held up. The state is an empty std::monostate, as there is nothing to publish.
 */
#include "app/core/permissions/permission_service.h"

namespace velmo::core {

std::monostate PermissionService::build(state::Ref &)
{
    return {};
}

QCoro::Task<bool> PermissionService::requestStoragePermission()
{
    co_return true;
}

QCoro::Task<bool> PermissionService::requestNotificationPermission()
{
    co_return true;
}

const state::NotifierProvider<PermissionService> permissionServiceProvider =
    state::notifierProvider<PermissionService>(QStringLiteral("permissionServiceProvider")).autoDispose();

} // namespace velmo::core
