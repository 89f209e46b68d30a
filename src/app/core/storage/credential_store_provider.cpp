/*
 * Supplies the keychain-backed store under its interface type, so code that reads the cell depends
 * on ICredentialStore alone and an override can replace it.
 */
#include "app/core/storage/credential_store_provider.h"

#include "platform/storage/keychain_credential_store.h"

namespace velmo::core {

const state::Provider<std::shared_ptr<storage::ICredentialStore>> credentialStoreProvider =
    state::provider<std::shared_ptr<storage::ICredentialStore>>(
        QStringLiteral("credentialStoreProvider"), [](state::Ref &) -> std::shared_ptr<storage::ICredentialStore> {
            return std::make_shared<storage::KeychainCredentialStore>();
        });

} // namespace velmo::core
