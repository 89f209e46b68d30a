/*
 * Joins two watched sources, the hidden ids and the loaded libraries, into list rows and a screen
 * status. An update from either one stores its part and rebuilds the rows from both, so the rows
 * end up the same whichever arrives last. User actions go out through the container, and their
 * effect on the rows returns through those watches. A failed toggle is the exception, reported by
 * its own signal.
 */
#include "app/features/settings/presentation/libraries/library_management_model.h"

#include "app/core/catalog/hidden_library_ids.h"
#include "app/core/library/library_providers.h"
#include "app/core/router/app_router.h"
#include "platform/logging/log_category.h"
#include "platform/security/redactor.h"

#include <QPointer>

namespace velmo::settings {

namespace {
const LogCategory kLog{QStringLiteral("Libraries")};
} // namespace

LibraryManagementModel::LibraryManagementModel(QObject *parent) : state::ViewModel(parent) {}

void LibraryManagementModel::start()
{
    // The hidden list first, so the first rows already carry it.
    watch(catalog::hiddenLibraryIdsProvider, [this](const QStringList &ids) { onHiddenIds(ids); });
    watch(library::allUserViewsProvider, [this](const state::AsyncValue<Libraries> &v) { onLibraries(v); });
}

void LibraryManagementModel::onHiddenIds(const QStringList &ids)
{
    m_hiddenIds = ids;
    rebuildRows();
}

void LibraryManagementModel::onLibraries(const state::AsyncValue<Libraries> &value)
{
    // A value is kept on screen while the libraries load again; an error shows until one comes.
    if (value.form() == state::AsyncValue<Libraries>::Form::Data || (value.isLoading() && value.hasValue())) {
        m_loaded = *value.value();
        rebuildRows();
        // Empty means a load that succeeded with no libraries, which is distinct from Loading and
        // Failed below.
        setStatus(m_loaded->isEmpty() ? Empty : Ready, QString(), false);
        return;
    }
    // Dropped before the rebuild, so the old rows disappear together with the value they came
    // from.
    m_loaded.reset();
    rebuildRows();
    // An error that is loading again stays Failed with retrying true, so its message remains
    // readable during the retry.
    if (const auto *error = value.error())
        setStatus(Failed, security::redact(error->message()), value.isLoading());
    else
        setStatus(Loading, QString(), false);
}

void LibraryManagementModel::rebuildRows()
{
    QList<LibraryRow> rows;
    if (m_loaded) {
        rows.reserve(m_loaded->size());
        for (const auto &library : *m_loaded)
            rows.append(LibraryRow::of(library, m_hiddenIds));
    }
    m_libraries.setRows(rows);
}

void LibraryManagementModel::setStatus(Status status, const QString &error, bool retrying)
{
    // The three fields share one signal, so it is sent once, after all of them agree.
    if (status == m_status && error == m_error && retrying == m_retrying)
        return;
    m_status = status;
    m_error = error;
    m_retrying = retrying;
    Q_EMIT statusChanged();
}

QString LibraryManagementModel::nameOf(const QString &libraryId) const
{
    for (const auto &row : m_libraries.rows()) {
        if (row.id == libraryId)
            return row.name;
    }
    return {};
}

void LibraryManagementModel::toggle(const QString &libraryId)
{
    if (!container())
        return;
    const auto hidden = container()->read(catalog::hiddenLibraryIdsProvider.notifier());
    // The name is looked up now because the rows may differ by the time the write ends. The
    // returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    report(hidden->toggle(libraryId), nameOf(libraryId));
}

QCoro::Task<> LibraryManagementModel::report(QCoro::Task<Result<void>> toggled, QString libraryName)
{
    // The model may be destroyed while the coroutine is suspended. After the wait, members are
    // reached through this guard alone; the name and message live in the coroutine's own frame.
    QPointer<LibraryManagementModel> self(this);
    QString message;
    try {
        const auto done = co_await std::move(toggled);
        if (done)
            co_return;
        message = done.error().message();
    } catch (...) {
        // A thrown exception ends up as a message like a returned failure, so both take the same
        // path below.
        message = describeException(std::current_exception());
    }
    // Redacted once, ahead of both the log line and the signal.
    message = security::redact(message);
    kLog.warning(QStringLiteral("A library's visibility was not changed: ") + message);
    if (self)
        Q_EMIT self->toggleFailed(libraryName, message);
}

void LibraryManagementModel::retry()
{
    // Sets no status itself; the provider's new states arrive through the watch made in start().
    if (container())
        container()->invalidate(library::allUserViewsProvider);
}

void LibraryManagementModel::close()
{
    if (!container())
        return;
    const auto router = container()->read(core::routerProvider);
    if (!router->pop())
        router->go(core::routes::home);
}

} // namespace velmo::settings
