#pragma once

#include "app/features/auth/presentation/providers/auth_controller.h"
#include "support/sources_fixture.h"

namespace velmo::test {

// The sources fixture with the sign-in controller of the login screens.
struct AuthFixture : SourcesFixture {
    using SourcesFixture::SourcesFixture;

    std::shared_ptr<auth::AuthController> controller() { return c().read(auth::authControllerProvider.notifier()); }
    // The sign-in state once it has settled.
    std::optional<sources::AuthResponse> signedIn() { return awaitTask(controller()->future()); }
};

} // namespace velmo::test
