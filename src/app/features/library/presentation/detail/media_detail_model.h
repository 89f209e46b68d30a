#pragma once

#include "app/core/downloads/download_controls_provider.h"
#include "app/core/media/media_item.h"
#include "app/features/library/presentation/detail/cast_list_model.h"
#include "app/shared/widgets/media_item_ref.h"
#include "platform/result/completion.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace velmo::library {

// The detail page of one item: the item and what its page shows of it, the play button with its
// resume question, the shuffle of a series' unwatched episodes and the next-up line. Every
// playback started here is followed by the invalidation of the cells that playback changes.
//
// The resume question is asked by resumeQuestion(); the screen answers with answerResume().
class MediaDetailModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemChanged)
    Q_PROPERTY(Status status READ status NOTIFY itemChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY itemChanged)
    Q_PROPERTY(QString title READ title NOTIFY itemChanged)
    // The item's own name for a screen reader; empty when it has none.
    Q_PROPERTY(QString titleLabel READ titleLabel NOTIFY itemChanged)
    Q_PROPERTY(QStringList metadataParts READ metadataParts NOTIFY itemChanged)
    Q_PROPERTY(QString overview READ overview NOTIFY itemChanged)
    Q_PROPERTY(QString overviewLabel READ overviewLabel NOTIFY itemChanged)
    Q_PROPERTY(bool isSeries READ isSeries NOTIFY itemChanged)
    Q_PROPERTY(double rating READ rating NOTIFY itemChanged)
    Q_PROPERTY(bool hasRating READ hasRating NOTIFY itemChanged)
    Q_PROPERTY(velmo::library::CastListModel *cast READ cast CONSTANT)
    Q_PROPERTY(QString backdropUrl READ backdropUrl NOTIFY itemChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY sourceChanged)
    Q_PROPERTY(bool showShuffle READ showShuffle NOTIFY shuffleShownChanged)
    Q_PROPERTY(Status playStatus READ playStatus NOTIFY playableChanged)
    Q_PROPERTY(bool resumes READ resumes NOTIFY playableChanged)
    Q_PROPERTY(bool shuffling READ shuffling NOTIFY shufflingChanged)
    Q_PROPERTY(bool hasNextUp READ hasNextUp NOTIFY nextUpChanged)
    Q_PROPERTY(QString nextUpText READ nextUpText NOTIFY nextUpChanged)
    Q_PROPERTY(QString nextUpLabel READ nextUpLabel NOTIFY nextUpChanged)
    // The loaded item, for the screen parts of other areas the page shows (its download control).
    // A MediaItemRef.
    Q_PROPERTY(QVariant itemRef READ itemRefValue NOTIFY itemChanged)
    // The download control's QML file for this item and source; empty when the page shows none.
    Q_PROPERTY(QUrl downloadControl READ downloadControl NOTIFY downloadControlChanged)
    Q_PROPERTY(bool hasDownloadControl READ hasDownloadControl NOTIFY downloadControlChanged)

public:
    enum class Status { Loading, Failed, Ready };
    Q_ENUM(Status)

    explicit MediaDetailModel(QObject *parent = nullptr);
    ~MediaDetailModel() override;

    QString itemId() const { return m_itemId; }
    void setItemId(const QString &id);
    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    QString title() const;
    QString titleLabel() const;
    QStringList metadataParts() const;
    QString overview() const;
    QString overviewLabel() const;
    bool isSeries() const;
    double rating() const;
    bool hasRating() const;
    CastListModel *cast() { return &m_cast; }
    QString backdropUrl() const;
    bool offline() const { return m_offline; }
    bool showShuffle() const;
    Status playStatus() const { return m_playStatus; }
    bool resumes() const { return resumePosition() > 0; }
    bool shuffling() const { return m_shuffling; }
    bool hasNextUp() const { return m_nextUp.has_value(); }
    QString nextUpText() const;
    QString nextUpLabel() const;
    QVariant itemRefValue() const { return QVariant::fromValue(m_itemRef); }
    QUrl downloadControl() const;
    bool hasDownloadControl() const { return !downloadControl().isEmpty(); }

    // Loads the item again at once.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void play();
    // 1 yes (resume), 0 no (from the start), -1 dismissed.
    Q_INVOKABLE void answerResume(int answer);
    Q_INVOKABLE void shuffle();

Q_SIGNALS:
    void itemChanged();
    void sourceChanged();
    // Shuffle depends on both the item (a series) and the source (seasons and episodes).
    void shuffleShownChanged();
    void playableChanged();
    void shufflingChanged();
    void nextUpChanged();
    void downloadControlChanged();
    void resumeQuestion(const QString &positionText);
    void snack(const QString &text);

protected:
    void start() override;

private:
    void watchItem();
    void onItem(const media::MediaItem &item);
    void updateCast();
    qint64 resumePosition() const;
    void invalidateAfterPlay(const media::MediaItem &pageItem, const media::MediaItem &played);
    QCoro::Task<> runPlay();
    QCoro::Task<> runShuffle();

    QString m_itemId;
    Status m_status = Status::Loading;
    QString m_errorText;
    std::optional<media::MediaItem> m_item;
    MediaItemRef m_itemRef;
    QString m_serverUrl;
    CastListModel m_cast{this};
    bool m_offline = false;
    bool m_tvStructure = false;
    bool m_catalogDownloads = false;
    bool m_jellyfinSource = false;
    downloads::DownloadControls m_downloadControls;
    Status m_playStatus = Status::Loading;
    std::optional<media::MediaItem> m_playable;
    std::optional<media::MediaItem> m_nextUp;
    bool m_shuffling = false;
    std::optional<Completion<int>> m_resumeAnswer;
    state::Subscription m_playableWatch;
    state::Subscription m_nextUpWatch;
};

} // namespace velmo::library
