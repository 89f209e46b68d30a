#pragma once

#include "platform/storage/credential_store.h"

namespace velmo::storage {

// The credential store of the desktop: the system keychain through QtKeychain (the Secret Service
// on Linux, the Credential Manager on Windows). Each key is one entry of the service
// "Korvel Velmo"; nothing ever falls back to a plain-text file. Operations are queued by
// QtKeychain and run one after another without blocking the event loop.
class KeychainCredentialStore final : public ICredentialStore {
public:
    static QString serviceName();
    // What every operation says when no keychain can be reached or opened: one sentence with
    // what the user can do. The technical cause goes to the log.
    static QString unavailableMessage();

    QCoro::Task<Result<void>> write(QString key, QString secret) override;
    QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
    QCoro::Task<Result<void>> remove(QString key) override;
};

} // namespace velmo::storage
