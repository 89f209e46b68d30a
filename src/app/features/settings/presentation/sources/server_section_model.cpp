/*
 * Joins two watched providers, the configured sources and the active id, into the rows of one
 * list. Either may arrive first, as rebuildRows() works with whatever both members hold.
 * Switching, removing and leaving each run as a coroutine that awaits the notifier's operation and
 * signals a failure; after a success, switching and leaving also navigate.
 */
#include "app/features/settings/presentation/sources/server_section_model.h"

#include "app/core/router/app_router.h"
#include "app/core/sources/media_server_providers.h"
#include "platform/logging/log_category.h"
#include "platform/security/redactor.h"

#include <QPointer>

namespace velmo::settings {

namespace {
const LogCategory kLog{QStringLiteral("Settings")};
}

ServerSectionModel::ServerSectionModel(QObject *parent) : state::ViewModel(parent) {}

void ServerSectionModel::start()
{
    watch(sources::configuredServersProvider, [this](const state::AsyncValue<QList<sources::MediaServer>> &value) {
        // While the list reloads (a source being removed) the last one stays on screen.
        const auto status = m_status;
        // Both old values are kept for the comparison at the end, so a reload that changes neither
        // emits nothing.
        const auto error = m_error;
        // A failed list stays failed while it is tried again.
        if (value.isError() || (value.hasError() && !value.value())) {
            m_status = Failed;
            m_error = security::redact(value.error()->message());
        } else if (const auto *list = value.value()) {
            m_status = Ready;
            m_error.clear();
            // Only this branch replaces m_list, so the rows of the last good list outlast Loading
            // and Failed.
            m_list = *list;
            rebuildRows();
        } else {
            // Reached with neither a list nor an error.
            m_status = Loading;
        }
        if (status != m_status || error != m_error)
            Q_EMIT statusChanged();
    });
    watch(sources::activeServerIdProvider, [this](const state::AsyncValue<std::optional<QString>> &value) {
        const auto *id = value.value();
        // A null pointer means no answer yet and keeps the last id. An empty optional is an
        // answer, no active source, and clears the mark.
        if (!id || *id == m_activeId)
            return;
        m_activeId = *id;
        rebuildRows();
    });
}

void ServerSectionModel::rebuildRows()
{
    QList<ConfiguredSourceRow> rows;
    for (const auto &server : std::as_const(m_list))
        rows.append(ConfiguredSourceRow::of(server, m_activeId == server.id));
    m_servers.setRows(rows);
}

void ServerSectionModel::switchTo(const QString &id)
{
    if (!container() || m_activeId == id)
        return;
    runSwitch(id);
}

void ServerSectionModel::remove(const QString &id)
{
    if (container())
        runRemove(id);
}

void ServerSectionModel::addNewServer()
{
    if (container())
        runLeave();
}

// The id is taken by value: the coroutine outlives the caller's string once it is suspended.
QCoro::Task<> ServerSectionModel::runSwitch(QString id)
{
    QPointer<ServerSectionModel> self(this);
    auto active = container()->read(sources::activeServerIdProvider.notifier());
    kLog.info(QStringLiteral("Switching to the source ") + id);
    const auto chosen = co_await active->setActiveId(id);
    // Tested before anything else, because the signal and container() below belong to this object.
    if (!self)
        co_return;
    if (!chosen) {
        Q_EMIT switchFailed(security::redact(chosen.error().message()));
        co_return;
    }
    container()->read(core::routerProvider)->go(core::routes::home);
}

QCoro::Task<> ServerSectionModel::runRemove(QString id)
{
    QPointer<ServerSectionModel> self(this);
    auto registry = container()->read(sources::configuredServersProvider.notifier());
    kLog.info(QStringLiteral("Removing the source ") + id);
    const auto removed = co_await registry->removeServer(id);
    // A success needs no step here, as the watched list brings the new rows.
    if (!self || removed)
        co_return;
    Q_EMIT removeFailed(security::redact(removed.error().message()));
}

QCoro::Task<> ServerSectionModel::runLeave()
{
    QPointer<ServerSectionModel> self(this);
    auto active = container()->read(sources::activeServerIdProvider.notifier());
    kLog.info(QStringLiteral("Leaving the active source to add a new one"));
    // No id at all clears the active source without touching the configured list.
    const auto left = co_await active->setActiveId(std::nullopt);
    if (!self)
        co_return;
    if (!left) {
        Q_EMIT leaveFailed(security::redact(left.error().message()));
        co_return;
    }
    container()->read(core::routerProvider)->go(core::routes::login);
}

} // namespace velmo::settings
