#pragma once

#include "app/features/library/presentation/detail/episode_list_model.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QStringList>

#include <optional>

namespace velmo::library {

// The series section of a detail page: the seasons, the season picker with its mark-season
// action, and the episodes of the season shown, each played from the list or marked.
class SeasonPanelModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString seriesId READ seriesId WRITE setSeriesId NOTIFY seasonsChanged)
    Q_PROPERTY(Status seasonsStatus READ seasonsStatus NOTIFY seasonsChanged)
    Q_PROPERTY(QString seasonsError READ seasonsError NOTIFY seasonsChanged)
    // One text per season, in the catalogue's order.
    Q_PROPERTY(QStringList seasonEntries READ seasonEntries NOTIFY seasonsChanged)
    // The entry of the selected season; -1 while none is selected yet.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY seasonsChanged)
    // The season the panel speaks of: the selected one, else the first ("Temporada" without seasons).
    Q_PROPERTY(QString shownSeasonName READ shownSeasonName NOTIFY seasonsChanged)
    Q_PROPERTY(QString markSeasonLabel READ markSeasonLabel NOTIFY seasonsChanged)
    // The translation key of that action: "mark_season_watched" or "mark_season_unwatched".
    Q_PROPERTY(QString markSeasonKey READ markSeasonKey NOTIFY seasonsChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(Status episodesStatus READ episodesStatus NOTIFY episodesChanged)
    Q_PROPERTY(QString episodesError READ episodesError NOTIFY episodesChanged)
    Q_PROPERTY(velmo::library::EpisodeListModel *episodes READ episodes CONSTANT)

public:
    enum class Status { Loading, Failed, Ready };
    Q_ENUM(Status)

    explicit SeasonPanelModel(QObject *parent = nullptr);

    QString seriesId() const { return m_seriesId; }
    void setSeriesId(const QString &id);
    Status seasonsStatus() const { return m_seasonsStatus; }
    QString seasonsError() const { return m_seasonsError; }
    QStringList seasonEntries() const;
    int selectedIndex() const;
    QString shownSeasonName() const;
    QString markSeasonLabel() const;
    QString markSeasonKey() const;
    bool offline() const { return m_offline; }
    Status episodesStatus() const { return m_episodesStatus; }
    QString episodesError() const { return m_episodesError; }
    EpisodeListModel *episodes() { return &m_episodes; }

    Q_INVOKABLE void selectSeason(int row);
    Q_INVOKABLE void toggleSeasonPlayed();
    Q_INVOKABLE void playEpisode(int row);
    Q_INVOKABLE void toggleEpisodePlayed(int row);
    Q_INVOKABLE void toggleEpisodeFavorite(int row);
    // Runs a named action of the row by its key (see episodeActionKeys); other keys do nothing.
    Q_INVOKABLE void runEpisodeAction(int row, const QString &key);

Q_SIGNALS:
    void seasonsChanged();
    void offlineChanged();
    void episodesChanged();

protected:
    void start() override;

private:
    void watchSeries();
    const media::MediaItem *shownSeason() const;
    void invalidateSeriesAfterEpisode(const QString &episodeId);
    QCoro::Task<> markSeason(QString seasonId, bool played);
    QCoro::Task<> runEpisode(QString episodeId);
    QCoro::Task<> markEpisode(media::MediaItem episode, bool favorite);

    QString m_seriesId;
    Status m_seasonsStatus = Status::Loading;
    QString m_seasonsError;
    QList<media::MediaItem> m_seasons;
    std::optional<QString> m_selectedId;
    bool m_offline = false;
    QString m_serverUrl;
    Status m_episodesStatus = Status::Loading;
    QString m_episodesError;
    EpisodeListModel m_episodes;
};

} // namespace velmo::library
