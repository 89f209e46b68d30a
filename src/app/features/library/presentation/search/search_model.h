#pragma once

#include "app/shared/widgets/media_item_list_model.h"
#include "platform/state/view_model.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>

#include <memory>

namespace velmo::library {

// The search screen: the text typed is applied 300 ms after the last change (on the container's
// clock), or at once when submitted; the hits of the applied text come from its
// searchPaginationProvider member, page after page.
class SearchModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The trimmed text whose hits are shown; "" shows the prompt.
    Q_PROPERTY(QString appliedQuery READ appliedQuery NOTIFY appliedQueryChanged)
    Q_PROPERTY(Status status READ status NOTIFY resultsChanged)
    Q_PROPERTY(velmo::MediaItemListModel *hits READ hits CONSTANT)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY resultsChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY resultsChanged)
    Q_PROPERTY(bool loadMoreFailed READ loadMoreFailed NOTIFY resultsChanged)

public:
    enum class Status { Prompt, Loading, Failed, Empty, Results };
    Q_ENUM(Status)

    static constexpr std::chrono::milliseconds kTypingPause{300};

    explicit SearchModel(QObject *parent = nullptr);
    ~SearchModel() override;

    QString appliedQuery() const { return m_appliedQuery; }
    Status status() const { return m_status; }
    MediaItemListModel *hits() { return &m_hits; }
    bool hasMore() const { return m_hasMore; }
    bool loadingMore() const { return m_loadingMore; }
    bool loadMoreFailed() const { return m_loadMoreFailed; }

    Q_INVOKABLE void textEdited(const QString &text);
    Q_INVOKABLE void submit(const QString &text);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void loadMore();
    // Loads the first page of the applied text again.
    Q_INVOKABLE void retry();
    // Opens the hit's detail page; back from it, the hit is read again.
    Q_INVOKABLE void openHit(int row);

Q_SIGNALS:
    void appliedQueryChanged();
    void resultsChanged();

protected:
    void start() override;

private:
    void apply(const QString &text);
    void watchResults();
    QCoro::Task<> openAndRefresh(QString query, QString itemId);

    QString m_appliedQuery;
    Status m_status = Status::Prompt;
    // The hits as media cards, with the titles and labels of search hits.
    MediaItemListModel m_hits;
    bool m_hasMore = false;
    bool m_loadingMore = false;
    bool m_loadMoreFailed = false;
    std::unique_ptr<TimerHandle> m_pause;
    state::Subscription m_results;
};

} // namespace velmo::library
