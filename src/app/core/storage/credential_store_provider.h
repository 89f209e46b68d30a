#pragma once

#include "platform/state/container.h"
#include "platform/storage/credential_store.h"

#include <memory>

namespace velmo::core {

// The protected store of the sources' secrets (the system keychain); tests override it.
extern const state::Provider<std::shared_ptr<storage::ICredentialStore>> credentialStoreProvider;

} // namespace velmo::core
