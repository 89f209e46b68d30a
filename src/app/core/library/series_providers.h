#pragma once

#include "app/core/media/media_item.h"
#include "platform/state/container.h"

#include <QList>
#include <QString>

#include <optional>

// What the series part of a detail page shows, one member per series id: the seasons, the season
// shown, its episodes and the episode with which watching continues. They read the catalogue the
// screens read, so they follow the switch between the server and the offline catalogue; every
// member is disposed once nothing watches it.
namespace velmo::library {

// The seasons in the catalogue's order; remembered in the catalogue cache while online.
extern const state::FutureFamily<QString, QList<media::MediaItem>> seasonsProvider;

// The season to show: none while the seasons are not there (or empty); the user's pick while the
// seasons hold it; none while the continue episode loads; then the continue episode's season (by id,
// else by number), else the first season.
class SelectedSeason : public state::Notifier<std::optional<QString>> {
public:
    explicit SelectedSeason(QString seriesId);

    std::optional<QString> build(state::Ref &ref) override;
    // The user picked a season: it stays chosen while the seasons hold it.
    void set(QString seasonId);

private:
    QString m_seriesId;
    std::optional<QString> m_chosenSeasonId;
};

extern const state::NotifierFamily<QString, SelectedSeason> selectedSeasonProvider;

// The episodes of the selected season; an empty list while no season can be selected.
extern const state::FutureFamily<QString, QList<media::MediaItem>> seasonEpisodesProvider;

// The first item in progress under the series (a position above 0), else its next-up episode.
extern const state::FutureFamily<QString, std::optional<media::MediaItem>> seriesContinueEpisodeProvider;

} // namespace velmo::library
