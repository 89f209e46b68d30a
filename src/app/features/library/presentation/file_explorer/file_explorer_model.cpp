/*
 * Walks through folders by keeping the entered paths in a history whose last entry is the folder
 * on show. Each move changes the history, emits pathChanged() and then calls watchCurrentFolder(),
 * which replaces the subscription and passes the listing, the loading state or the error on to the
 * entries model and the status. Playing a file leaves the history alone: a coroutine waits for the
 * player to close and then reports it.
 */
#include "app/features/library/presentation/file_explorer/file_explorer_model.h"

#include "app/core/library/library_providers.h"
#include "app/core/router/app_router.h"
#include "app/features/library/presentation/common/screen_navigation.h"
#include "platform/security/redactor.h"

#include <QPointer>

namespace velmo::library {

namespace {
using FolderValue = state::AsyncValue<QList<media::MediaItem>>;
}

FileExplorerModel::FileExplorerModel(QObject *parent) : state::ViewModel(parent), m_entries(this) {}

void FileExplorerModel::setRootFolderId(const QString &id)
{
    // Only the first call counts; a later one would throw away the folders already entered.
    if (!m_history.isEmpty())
        return;
    m_history = {id};
    Q_EMIT pathChanged();
    // Without a container nothing can be watched yet; start() then does it, as the history is
    // already filled.
    if (container())
        watchCurrentFolder();
}

void FileExplorerModel::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT pathChanged();
}

QString FileExplorerModel::headerTitle() const
{
    if (!canGoBack())
        return m_title;
    return currentPath().split(QLatin1Char('/')).constLast();
}

void FileExplorerModel::start()
{
    if (!m_history.isEmpty())
        watchCurrentFolder();
}

void FileExplorerModel::watchCurrentFolder()
{
    // The former folder's subscription goes first, otherwise a late listing of it could fill the
    // entries of the new folder.
    dropSubscriptions();
    m_status = Status::Loading;
    m_errorText.clear();
    // Emptied at once, so the old folder's rows are not shown, or activated, under the new path.
    m_entries.setItems({});
    Q_EMIT contentChanged();
    const LibraryItemsKey key{currentPath(), std::nullopt, 0};
    watch(libraryItemsProvider(key), [this](const FolderValue &v) {
        // An error is handled before any value is looked at, and the entries are left as they are.
        if (v.isError()) {
            m_status = Status::Failed;
            m_errorText = security::redact(v.error()->message());
            Q_EMIT contentChanged();
            return;
        }
        // No value and no error means still loading; the signal is sent only if the status really
        // changes.
        if (!v.value()) {
            if (m_status != Status::Loading) {
                m_status = Status::Loading;
                Q_EMIT contentChanged();
            }
            return;
        }
        m_status = Status::Ready;
        m_errorText.clear();
        // Status and entries are both set before the signals, so the screen can look up the focus
        // target in the new rows.
        m_entries.setItems(*v.value());
        Q_EMIT contentChanged();
        Q_EMIT folderShown();
    });
}

void FileExplorerModel::navigateTo(const QString &folderId)
{
    m_focusTargetId.clear();
    m_history.append(folderId);
    Q_EMIT pathChanged();
    watchCurrentFolder();
}

bool FileExplorerModel::navigateBack()
{
    // The first entry is the root and must stay: with ["a", "a/b"] one step back leaves ["a"], and
    // the next call returns false.
    if (m_history.size() < 2)
        return false;
    m_focusTargetId.clear();
    m_history.removeLast();
    Q_EMIT pathChanged();
    watchCurrentFolder();
    return true;
}

void FileExplorerModel::refresh()
{
    // The key must equal the one built in watchCurrentFolder(); a different key would reload a
    // listing nobody here watches.
    if (container() && !m_history.isEmpty())
        container()->invalidate(libraryItemsProvider(LibraryItemsKey{currentPath(), std::nullopt, 0}));
}

void FileExplorerModel::activate(int row)
{
    if (row < 0 || row >= m_entries.count())
        return;
    const auto &item = m_entries.items().at(row);
    if (item.isFolder())
        navigateTo(item.id);
    else
        openVideo(item.id);
}

// The id is taken by value because the coroutine outlives the caller's reference into the entries,
// which may be reset while the player is open.
QCoro::Task<> FileExplorerModel::openVideo(QString itemId)
{
    // A second activation while a player is open is ignored.
    if (m_opening)
        co_return;
    // The model can be destroyed during the wait, so the members are touched again only after this
    // pointer is checked.
    QPointer<FileExplorerModel> self(this);
    m_focusTargetId = itemId;
    m_opening = true;
    Q_EMIT openingChanged();
    std::exception_ptr failure;
    try {
        auto playing = pushAndWait(container(), core::routes::playerOf(itemId));
        co_await playing;
    } catch (...) {
        // Kept rather than thrown at once, so that the opening flag is cleared and playerClosed()
        // is sent after a failure too.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_opening = false;
    Q_EMIT openingChanged();
    Q_EMIT playerClosed(itemId);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velmo::library
