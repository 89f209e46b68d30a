#pragma once

#include "app/core/media/media_stream.h"
#include "app/core/settings/models/quality_profile.h"
#include "app/features/player/domain/models/player_state.h"
#include "app/features/player/presentation/screens/player_choice_list_model.h"

#include <array>
#include <memory>
#include <optional>

namespace velmo::player {

// The presets the user can pick, in their order: every one but `ask`.
inline constexpr std::array kPickablePresets{settings::QualityProfile::direct,  settings::QualityProfile::high,
                                             settings::QualityProfile::medium,  settings::QualityProfile::low,
                                             settings::QualityProfile::veryLow, settings::QualityProfile::minimal};

// The settings sheet's rows, made from one snapshot of the player state: the presets (only with
// server transcoding), the server audio streams and the subtitles with "off" first, each checked
// when it is the snapshot's choice. Later changes of the state do not reach the rows.
class SettingsSheetRows {
public:
    struct Texts {
        QString unknown;
        QString subtitlesOff;
    };
    // A subtitle row: the stream's index (none for "off") and its display title.
    struct SubtitleChoice {
        std::optional<qint64> index;
        QString title;
    };

    SettingsSheetRows();

    void fill(const PlayerState &snapshot, bool withQuality, const Texts &texts);

    bool showsQuality() const { return m_showsQuality; }
    PlayerChoiceListModel *quality() const { return m_quality.get(); }
    PlayerChoiceListModel *audio() const { return m_audio.get(); }
    PlayerChoiceListModel *subtitles() const { return m_subtitles.get(); }

    // What a row stands for; none for a row that is not there.
    std::optional<settings::QualityProfile> presetAt(int row) const;
    std::optional<media::MediaStream> audioStreamAt(int row) const;
    std::optional<SubtitleChoice> subtitleAt(int row) const;

private:
    bool m_showsQuality = false;
    QList<media::MediaStream> m_audioStreams;
    QList<media::MediaStream> m_subtitleStreams;
    std::unique_ptr<PlayerChoiceListModel> m_quality;
    std::unique_ptr<PlayerChoiceListModel> m_audio;
    std::unique_ptr<PlayerChoiceListModel> m_subtitles;
};

} // namespace velmo::player
