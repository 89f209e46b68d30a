/*
 * Builds the settings sheet's three lists and maps a chosen row back to its value. fill copies the
 * streams and makes the labels from the same snapshot, so a row number means the same entry in
 * both. Before the first fill the lists are empty and only subtitle row 0 gives an answer.
 */
#include "settings_sheet_rows.h"

#include "app/features/player/presentation/screens/player_screen_texts.h"

namespace velmo::player {

namespace {
bool isChoice(const media::MediaStream &stream, const std::optional<qint64> &chosen)
{
    // Two empty optionals compare equal, so without the first test a stream lacking an index would
    // be checked when nothing is chosen.
    return stream.index.has_value() && stream.index == chosen;
}
} // namespace

// The models are made once and fill only replaces their rows, so the pointers handed out stay
// valid from one snapshot to the next.
SettingsSheetRows::SettingsSheetRows()
    : m_quality(std::make_unique<PlayerChoiceListModel>()), m_audio(std::make_unique<PlayerChoiceListModel>()),
      m_subtitles(std::make_unique<PlayerChoiceListModel>())
{}

void SettingsSheetRows::fill(const PlayerState &snapshot, bool withQuality, const Texts &texts)
{
    m_showsQuality = withQuality;
    m_audioStreams = snapshot.serverAudioTracks;
    m_subtitleStreams = snapshot.serverSubtitleTracks;

    // Left empty without withQuality, which also clears the rows of an earlier fill.
    QList<PlayerChoiceListModel::Row> quality;
    if (withQuality) {
        for (const auto preset : kPickablePresets)
            quality.push_back({settings::label(preset), preset == snapshot.currentQuality});
    }
    m_quality->setRows(std::move(quality));

    QList<PlayerChoiceListModel::Row> audio;
    for (const auto &stream : m_audioStreams)
        audio.push_back({audioStreamLabel(stream, texts.unknown), isChoice(stream, snapshot.selectedAudioStreamIndex)});
    m_audio->setRows(std::move(audio));

    QList<PlayerChoiceListModel::Row> subtitles{
        {texts.subtitlesOff, !snapshot.selectedSubtitleStreamIndex.has_value()}};
    for (const auto &stream : m_subtitleStreams)
        subtitles.push_back(
            {subtitleStreamLabel(stream, texts.unknown), isChoice(stream, snapshot.selectedSubtitleStreamIndex)});
    m_subtitles->setRows(std::move(subtitles));
}

std::optional<settings::QualityProfile> SettingsSheetRows::presetAt(int row) const
{
    if (!m_showsQuality || row < 0 || row >= static_cast<int>(kPickablePresets.size()))
        return std::nullopt;
    return kPickablePresets.at(static_cast<size_t>(row));
}

std::optional<media::MediaStream> SettingsSheetRows::audioStreamAt(int row) const
{
    if (row < 0 || row >= m_audioStreams.size())
        return std::nullopt;
    return m_audioStreams.at(row);
}

std::optional<SettingsSheetRows::SubtitleChoice> SettingsSheetRows::subtitleAt(int row) const
{
    if (row == 0)
        return SubtitleChoice{};
    // "Off" takes row 0, so streams start at row 1 and the last valid row equals the stream count.
    // With two streams, row 2 is stream 1 and row 3 gives none.
    if (row < 0 || row > m_subtitleStreams.size())
        return std::nullopt;
    const auto &stream = m_subtitleStreams.at(row - 1);
    return SubtitleChoice{stream.index, stream.displayTitle.value_or(QString())};
}

} // namespace velmo::player
