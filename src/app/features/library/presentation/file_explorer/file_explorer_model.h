#pragma once

#include "app/features/library/presentation/file_explorer/file_entry_list_model.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QStringList>

namespace velmo::library {

// The file explorer of a share: one folder at a time from libraryItemsProvider (the whole folder),
// a history of the folders entered that never goes above the root, and the player for a file.
//
// The screen moves the keyboard focus: folderShown() after a new listing arrives (the first tile,
// or the tile of focusTargetId() when it is there), and playerClosed() once the player that a file
// opened has gone.
class FileExplorerModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    // Set once, before the model starts: the root folder's path (its item id) and its title.
    Q_PROPERTY(QString rootFolderId READ rootFolderId WRITE setRootFolderId NOTIFY pathChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY pathChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY pathChanged)
    // The title at the root, else the last part of the path (empty after a trailing "/").
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY pathChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY pathChanged)
    Q_PROPERTY(Status status READ status NOTIFY contentChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
    Q_PROPERTY(velmo::library::FileEntryListModel *entries READ entries CONSTANT)
    // A file is being played from here.
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
    Q_PROPERTY(QString focusTargetId READ focusTargetId NOTIFY openingChanged)

public:
    enum class Status { Loading, Failed, Ready };
    Q_ENUM(Status)

    explicit FileExplorerModel(QObject *parent = nullptr);

    QString rootFolderId() const { return m_history.isEmpty() ? QString() : m_history.first(); }
    void setRootFolderId(const QString &id);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString currentPath() const { return m_history.isEmpty() ? QString() : m_history.last(); }
    QString headerTitle() const;
    bool canGoBack() const { return m_history.size() > 1; }
    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    FileEntryListModel *entries() { return &m_entries; }
    bool opening() const { return m_opening; }
    QString focusTargetId() const { return m_focusTargetId; }

    // A folder is entered, a file played; a row out of range does nothing.
    Q_INVOKABLE void activate(int row);
    // One folder up; false (nothing done) at the root.
    Q_INVOKABLE bool navigateBack();
    // Lists the current folder again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void pathChanged();
    void contentChanged();
    void openingChanged();
    // A listing of the current folder is shown: the screen gives the focus back to the list.
    void folderShown();
    void playerClosed(const QString &itemId);

protected:
    void start() override;

private:
    void navigateTo(const QString &folderId);
    void watchCurrentFolder();
    QCoro::Task<> openVideo(QString itemId);

    QStringList m_history;
    QString m_title;
    Status m_status = Status::Loading;
    QString m_errorText;
    FileEntryListModel m_entries;
    bool m_opening = false;
    QString m_focusTargetId;
};

} // namespace velmo::library
