#pragma once

#include "app/shared/widgets/media_item_list_model.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>

namespace velmo::library {

// The paged grid of one library: the pages loaded so far (a reload after a sort change or an
// invalidation keeps showing the earlier state until the new one arrives; only the very first
// load shows the placeholder grid), the footer's state, and the scroll key: it moves on with
// every new sort value and server, and a grid under a new key starts at its top.
class LibraryGridModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString libraryId READ libraryId WRITE setLibraryId NOTIFY libraryIdChanged)
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QAbstractItemModel *items READ items CONSTANT)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool hasLoadMoreError READ hasLoadMoreError NOTIFY stateChanged)
    Q_PROPERTY(int scrollKey READ scrollKey NOTIFY scrollKeyChanged)

public:
    enum Status { Loading, Failed, Empty, Ready };
    Q_ENUM(Status)

    explicit LibraryGridModel(QObject *parent = nullptr);

    QString libraryId() const { return m_libraryId; }
    // Once, before the model starts.
    void setLibraryId(const QString &id);
    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    QAbstractItemModel *items() { return &m_items; }
    MediaItemListModel &list() { return m_items; }
    bool hasMore() const { return m_hasMore; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasLoadMoreError() const { return m_hasLoadMoreError; }
    int scrollKey() const { return m_scrollKey; }

    // The footer's button and the scroll prefetch.
    Q_INVOKABLE void loadMore();
    // The grid scrolled to `remaining` pixels from its end: less than 500 loads the next page,
    // unless the last one failed (then only the button retries).
    Q_INVOKABLE void scrolledNearEnd(qreal remaining);
    // The error's retry: the first page and the paging start again.
    Q_INVOKABLE void retry();
    // Opens the detail page of the item in that row; when it closes and the grid is still there,
    // the item is read again.
    Q_INVOKABLE void open(int row);

    static constexpr qreal kPrefetchDistance = 500;

Q_SIGNALS:
    void libraryIdChanged();
    void stateChanged();
    void scrollKeyChanged();

protected:
    void start() override;

private:
    QCoro::Task<> openAndRefresh(QString itemId);
    void bumpScrollKey();

    QString m_libraryId;
    Status m_status = Loading;
    QString m_errorText;
    MediaItemListModel m_items{this};
    bool m_hasMore = false;
    bool m_isLoadingMore = false;
    bool m_hasLoadMoreError = false;
    int m_scrollKey = 0;
};

} // namespace velmo::library
