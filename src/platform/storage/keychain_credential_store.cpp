/*
 * Stores, reads and deletes secrets through QtKeychain jobs, one job per operation. Each operation
 * creates its job, hands it to run(), which configures and starts it and suspends the coroutine
 * until it finishes, and then turns the copied JobOutcome into a result. Failures pass through
 * keychainFailure(), which masks secrets and decides whether the caller gets the technical cause
 * or the general message about an unavailable keychain. The class keeps no state between calls.
 */
#include "platform/storage/keychain_credential_store.h"

#include "platform/logging/log_category.h"
#include "platform/security/redactor.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

#include <algorithm>
#include <memory>

namespace velmo::storage {

namespace {
const LogCategory kLog{QStringLiteral("Keychain")};
} // namespace

namespace {

// A copy of what a finished job reported, needed because the job deletes itself and must not be
// touched later. The text field is filled for a successful read and stays empty otherwise.
struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

QString describeError(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return QStringLiteral("no error");
    case QKeychain::EntryNotFound:
        return QStringLiteral("entry not found");
    case QKeychain::CouldNotDeleteEntry:
        return QStringLiteral("the entry could not be deleted");
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("access denied by the user");
    case QKeychain::AccessDenied:
        return QStringLiteral("access denied");
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no keychain is available");
    case QKeychain::NotImplemented:
        return QStringLiteral("not supported on this system");
    case QKeychain::OtherError:
        break;
    }
    return QStringLiteral("unknown error");
}

// No Secret Service on the session bus, no default collection, or a locked one that could not be
// opened: nothing the app can fix, so the user is told what to do instead of a D-Bus error.
bool keychainUnavailable(const JobOutcome &outcome)
{
    if (outcome.error == QKeychain::NoBackendAvailable || outcome.error == QKeychain::NotImplemented
        || outcome.error == QKeychain::AccessDenied || outcome.error == QKeychain::AccessDeniedByUser)
        return true;
    // OtherError says nothing about the cause, so the error text has to decide. A text such as
    // "Cannot connect to D-Bus" is lowercased and matches "connect", so it counts as unavailable,
    // while one with none of these words is reported as an ordinary failure.
    if (outcome.error != QKeychain::OtherError)
        return false;
    static const QStringList signs{QStringLiteral("dbus"),       QStringLiteral("d-bus"),  QStringLiteral("secret"),
                                   QStringLiteral("collection"), QStringLiteral("locked"), QStringLiteral("prompt"),
                                   QStringLiteral("connect"),    QStringLiteral("bus")};
    const auto text = outcome.errorText.toLower();
    return std::any_of(signs.begin(), signs.end(), [&](const QString &sign) { return text.contains(sign); });
}

// "<what> <key>: <cause>", with the secret being written (if any) masked in the keychain's text.
Failure keychainFailure(const QString &what, const QString &key, const JobOutcome &outcome, const QString &secret = {})
{
    QString cause = outcome.errorText.trimmed().isEmpty() ? describeError(outcome.error) : outcome.errorText;
    // Replacing an empty string would insert the mask between all characters of the text, hence
    // the check. The exact secret is masked before redact() runs, while its text is still
    // unaltered and can be found.
    if (!secret.isEmpty())
        cause.replace(secret, QString::fromLatin1(security::kMask));
    cause = security::redact(cause);
    if (keychainUnavailable(outcome)) {
        kLog.warning(QString() + what + QStringLiteral(" \"") + key + QStringLiteral("\": ") + cause);
        return Failure(KeychainCredentialStore::unavailableMessage());
    }
    return Failure(what + QStringLiteral(" \"") + key + QStringLiteral("\": ") + cause);
}

// Runs a job that QtKeychain deletes by itself once it has finished, and waits for its end.
// start() only queues the work, so the job cannot finish before the wait begins.
QCoro::Task<JobOutcome> run(QKeychain::Job *job, QString key)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    JobOutcome outcome{job->error(), job->errorString(), {}};
    // The cast gives null for write and delete jobs, so one function serves all three kinds. The
    // results are read right after resuming, before control returns to the event loop, where the
    // job is deleted.
    if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(job); reader && outcome.error == QKeychain::NoError)
        outcome.text = reader->textData();
    co_return outcome;
}

} // namespace

QString KeychainCredentialStore::unavailableMessage()
{
    return QStringLiteral("El llavero del sistema no está disponible (no se está ejecutando, no tiene una colección "
                          "por defecto o está bloqueado): inicia y desbloquea el llavero de tu escritorio, por ejemplo "
                          "GNOME Keyring o KWallet, y vuelve a intentarlo.");
}

QString KeychainCredentialStore::serviceName()
{
    return QStringLiteral("Korvel Velmo");
}

QCoro::Task<Result<void>> KeychainCredentialStore::write(QString key, QString secret)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName());
    job->setTextData(secret);
    const auto outcome = co_await run(job, key);
    // The secret is passed along here because the keychain's error text might quote what was being
    // written.
    if (outcome.error != QKeychain::NoError)
        co_return std::unexpected(
            keychainFailure(QStringLiteral("Could not save the secret for"), key, outcome, secret));
    co_return Result<void>();
}

QCoro::Task<Result<std::optional<QString>>> KeychainCredentialStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName());
    const auto outcome = co_await run(job, key);
    // A missing entry is a success holding an empty optional, which callers can tell apart both
    // from a failure and from an entry whose stored text is empty.
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::optional<QString>();
    if (outcome.error != QKeychain::NoError)
        co_return std::unexpected(keychainFailure(QStringLiteral("Could not read the secret for"), key, outcome));
    co_return std::optional<QString>(outcome.text);
}

QCoro::Task<Result<void>> KeychainCredentialStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(serviceName());
    const auto outcome = co_await run(job, key);
    // Deleting an entry that does not exist counts as success, so a removal can be repeated.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        co_return std::unexpected(keychainFailure(QStringLiteral("Could not delete the secret for"), key, outcome));
    co_return Result<void>();
}

} // namespace velmo::storage
