// VideoPlayerScreenModel: the settings sheet (quality, audio and subtitle choices).
#include "app/features/player/presentation/screens/video_player_screen_model_support.h"

namespace velmo::player {

using namespace screen_detail;

// Fills the settings sheet from a snapshot of the player state and passes the chosen row on to the
// controller. The choose methods look the row up in m_sheet as openSettings() last filled it, so
// openSettings() has to come first. A row without an entry is ignored and leaves the sheet open.
// Otherwise the request is started and settingsDone() follows without waiting for its result.
void VideoPlayerScreenModel::openSettings()
{
    auto *c = container();
    if (!c)
        return;
    const PlayerState snapshot = c->read(playerControllerProvider);
    const bool transcoding = supportsTranscoding();
    kLog.debug(QStringLiteral("Opening settings modal (supportsTranscoding: ") + boolText(transcoding)
               + QStringLiteral(")."));
    // Before this screen has started the player, the item in the snapshot is not used; the item
    // the page loaded takes its place.
    m_sheetItem = m_playerInitialized && snapshot.currentItem ? snapshot.currentItem : m_loadedItem;
    m_sheet.fill(snapshot, transcoding,
                 {translated(QStringLiteral("unknown")), translated(QStringLiteral("subtitles_off"))});
    Q_EMIT settingsRequested();
}

void VideoPlayerScreenModel::chooseQuality(int row)
{
    auto ctl = controller();
    const auto preset = m_sheet.presetAt(row);
    if (!ctl || !m_sheetItem || !preset)
        return;
    kLog.info(QStringLiteral("User changed quality to: ") + settings::label(*preset));
    runUnawaited(ctl->changeQuality(*m_sheetItem, *preset), QStringLiteral("Changing the quality"));
    Q_EMIT settingsDone();
}

void VideoPlayerScreenModel::chooseAudio(int row)
{
    auto ctl = controller();
    const auto stream = m_sheet.audioStreamAt(row);
    if (!ctl || !stream)
        return;
    kLog.info(QStringLiteral("User selected audio track: ") + indexText(stream->index) + QStringLiteral(" (")
              + stream->displayTitle.value_or(QString()) + QLatin1Char(')'));
    runUnawaited(ctl->setAudioStreamIndex(stream->index), QStringLiteral("Choosing the audio track"));
    Q_EMIT settingsDone();
}

void VideoPlayerScreenModel::chooseSubtitle(int row)
{
    auto ctl = controller();
    const auto choice = m_sheet.subtitleAt(row);
    if (!ctl || !choice)
        return;
    // A choice without an index turns the subtitles off: nothing is logged, and the empty index
    // still goes to the controller below.
    if (choice->index) {
        kLog.info(QStringLiteral("User selected subtitle track: ") + indexText(choice->index) + QStringLiteral(" (")
                  + choice->title + QLatin1Char(')'));
    }
    runUnawaited(ctl->setSubtitleStreamIndex(choice->index), QStringLiteral("Choosing the subtitles"));
    Q_EMIT settingsDone();
}

// --- Helpers --------------------------------------------------------------------------------

bool VideoPlayerScreenModel::supportsTranscoding()
{
    auto *c = container();
    if (!c)
        return true;
    const auto repository = c->read(catalog::mediaRepositoryProvider);
    const auto *value = repository.value();
    // Two things can be absent: the provider's value, and the repository the value points to. Both
    // count as supporting transcoding, so the quality choices are not withheld until a repository
    // says otherwise.
    if (!value || !*value)
        return true;
    return (*value)->capabilities().supportsServerTranscoding;
}

} // namespace velmo::player
