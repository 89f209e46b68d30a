#include "app/features/auth/presentation/providers/auth_controller.h"

namespace velmo::auth {

QCoro::Task<std::optional<AuthResponse>> AuthController::build(state::Ref)
{
    // No source can be configured yet, so nobody is signed in.
    co_return std::nullopt;
}

} // namespace velmo::auth
