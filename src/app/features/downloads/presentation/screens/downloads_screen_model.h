#pragma once

#include "app/core/media/download_item.h"
#include "app/features/downloads/presentation/screens/download_list_model.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QString>

namespace velmo::downloads {

// The downloads page: every download record of every source from the download queue, the disk
// the finished ones take, and what the page's buttons ask of the queue. It keeps no data of its
// own; the queue lives on after the page closes.
class DownloadsScreenModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Status status READ status NOTIFY contentChanged)
    // "Error: " and the queue's error while status is Failed.
    Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
    Q_PROPERTY(velmo::downloads::DownloadListModel *records READ records CONSTANT)
    // A pull-to-refresh runs.
    Q_PROPERTY(bool pullRefreshing READ pullRefreshing NOTIFY pullRefreshingChanged)

public:
    enum class Status { Loading, Failed, Ready };
    Q_ENUM(Status)

    explicit DownloadsScreenModel(QObject *parent = nullptr);

    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    DownloadListModel *records() { return &m_records; }
    bool pullRefreshing() const { return m_pullRefreshing; }

    // The page's first picture is up, or its refresh button was pressed: the queue resumes (a
    // downloads refresh), not awaited.
    Q_INVOKABLE void resume();
    // Pull-to-refresh: the same, with pullRefreshing set until it has ended.
    Q_INVOKABLE void pullToRefresh();
    // Opens the player on a completed download's file; back from it, one downloads refresh.
    Q_INVOKABLE void play(const QString &downloadId);
    Q_INVOKABLE void pause(const QString &downloadId);
    // Queues a paused or failed download again from its stored item, in the preset its id names;
    // a failure on that road is told by actionFailed.
    Q_INVOKABLE void resumeOrRetry(const QString &downloadId);
    // After the user confirmed.
    Q_INVOKABLE void deleteDownload(const QString &downloadId);

Q_SIGNALS:
    void contentChanged();
    void pullRefreshingChanged();
    // The page shows `message` in its snack bar.
    void actionFailed(const QString &message);
    // The player opened by that download's tile has closed.
    void playerClosed(const QString &downloadId);
    // A tile's delete button: the page asks before deleteDownload().
    void deleteRequested(const QString &downloadId);

protected:
    void start() override;

private:
    void showRecords(const QList<media::DownloadItem> &records);
    void onTileRequest(DownloadListModel::Action action, const QString &downloadId);
    QCoro::Task<> playAndRefresh(media::DownloadItem record);
    QCoro::Task<> requeue(media::DownloadItem record);
    QCoro::Task<> refreshByPull();

    Status m_status = Status::Loading;
    QString m_errorText;
    DownloadListModel m_records;
    bool m_pullRefreshing = false;
};

} // namespace velmo::downloads
