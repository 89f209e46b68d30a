#pragma once

#include "platform/result/failure.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace velmo::storage {

// The protected per-user store of secrets (access tokens, FTP and SFTP passwords), one secret
// text under each key. Keys are not secret (the app uses a source's id); secrets are.
//
// Every operation is asynchronous and never throws:
//   - write(key, secret) stores the secret, replacing any earlier one under the key;
//   - read(key) gives the secret, or none when nothing is stored under the key (not a failure);
//   - remove(key) deletes the entry; removing a key that holds nothing succeeds.
// A Failure's message names the key and the cause, never the secret. Secrets are not registered
// with the redactor for masking everywhere: a password may be an ordinary word or number ("2024"
// would mask "Movie (2024)"); the redactor masks them where they stand as secrets.
class ICredentialStore {
public:
    virtual ~ICredentialStore() = default;

    virtual QCoro::Task<Result<void>> write(QString key, QString secret) = 0;
    virtual QCoro::Task<Result<std::optional<QString>>> read(QString key) = 0;
    virtual QCoro::Task<Result<void>> remove(QString key) = 0;
};

} // namespace velmo::storage
