#pragma once

#include "app/features/auth/domain/models/auth_response.h"
#include "platform/state/container.h"

#include <optional>

namespace velmo::auth {

using AuthState = state::AsyncValue<std::optional<AuthResponse>>;

// The sign-in state: an AuthResponse while a source is active, none while signed out.
class AuthController : public state::AsyncNotifier<std::optional<AuthResponse>> {
public:
    QCoro::Task<std::optional<AuthResponse>> build(state::Ref ref) override;
};

inline const auto authControllerProvider =
    state::asyncNotifierProvider<AuthController>(QStringLiteral("authControllerProvider"));

} // namespace velmo::auth
