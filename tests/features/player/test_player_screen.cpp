// The player screen: the start of playback with the network's preset, the quality prompt, the
// network-change offer, the controls and their hide timer, keys, the settings sheet, the skip
// button, status messages, the failure layer and the ways out. Screenshots go to
// $VELMO_SCREENSHOT_DIR when it is set.
#include "app/shared/widgets/app_notices.h"
#include "player_screen_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::test;
using media::MediaSource;
using settings::QualityProfile;
using ConnectionKind = connectivity::ConnectionKind;

namespace {

// Runs the player screen in a window against the fixture's fake engine, catalogue and network
// monitor. A test first sets presets, preferences and catalogue answers, then opens the route,
// since the screen reads them while it starts. It then acts through keys, the pointer or the
// fakes, and reads the outcome from the engine's recorded calls, the controller's state and the
// items found by object name. Playback starts through queued events, so tests wait for a sign of
// it before they act, and let events run before they check that nothing happened.
MediaSource transcodingSource(QList<media::MediaStream> streams = {})
{
    MediaSource source;
    source.id = QStringLiteral("src");
    // The source offers both ways to play, so the preset decides between them. The address is a
    // path, which gets the server's address in front of it before the engine opens it.
    source.supportsDirectPlay = true;
    source.transcodingUrl = QStringLiteral("/videos/m1/master.m3u8?MediaSourceId=src");
    // Without streams the field keeps its default instead of being set to an empty list.
    if (!streams.isEmpty())
        source.mediaStreams = streams;
    return source;
}

// The indexes run on across the kinds, so the only subtitle stream has index 3, the value that
// tests expect when it is selected. Only the English stream has a title; the labels of the Spanish
// ones have to be made from the language.
QList<media::MediaStream> twoLanguagesAndSubtitles()
{
    return {streamOf(0, QStringLiteral("Video"), std::nullopt),
            streamOf(1, QStringLiteral("Audio"), QStringLiteral("eng"), QStringLiteral("English - AAC")),
            streamOf(2, QStringLiteral("Audio"), QStringLiteral("spa")),
            streamOf(3, QStringLiteral("Subtitle"), QStringLiteral("spa"))};
}

// A catalogue that negotiates one transcoding source with these streams for every item.
void negotiates(PlayerScreenFixture &f, QList<media::MediaStream> streams = {})
{
    // The streams are captured by value because the catalogue calls this function long after
    // negotiates() has returned.
    f.repository->playbackInfo = [streams](const QString &, const catalog::PlaybackInfoOptions &) {
        media::PlaybackInfo info;
        info.mediaSources = QList<MediaSource>{transcodingSource(streams)};
        return Result<media::PlaybackInfo>(info);
    };
}

media::MediaItem movie()
{
    auto item = itemOf(QStringLiteral("m1"), QStringLiteral("Movie"), QStringLiteral("Night Train"));
    item.runTimeTicks = 54'000'000'000;
    return item;
}

// The type and the series id set it apart from the movie: with them the screen offers the previous
// and next buttons.
media::MediaItem episode()
{
    auto item = itemOf(QStringLiteral("e1"), QStringLiteral("Episode"), QStringLiteral("Pilot"));
    item.seriesId = QStringLiteral("s1");
    return item;
}

// Lets the queued start of playback and the controller's requests run.
void settle()
{
    // One pass is not enough, because handling an event can queue another. The loop does not wait
    // for time to pass, so it does not replace a wait for a timer or an animation.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestPlayerScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot once before the first test, so what it sets up holds for the whole
    // run.
    void initTestCase()
    {
        prepareScreenTests();
        // Qt leaves accessibility off until a client asks for it. The tests that read accessible
        // names need it on without a screen reader running.
        QAccessible::setActive(true);
    }

    // Ethernet counts as Wi-Fi: the Wi-Fi preset streams. The page opens with the controls hidden;
    // a movie has no previous or next button. The screen keeps the display awake while open.
    void aMovieStreamsWithTheWifiPresetOnAWiredNetwork()
    {
        PlayerScreenFixture f;
        // The first preset is for Wi-Fi and the second for mobile data. They differ so that the
        // opened address shows which of the two was taken.
        f.presets(QualityProfile::medium, QualityProfile::low);
        f.repository->items = {movie()};
        negotiates(f);
        // The route's extra carries the start position as a duration: 90'000 ms reaches the engine
        // as 90 s in microseconds.
        f.open(QStringLiteral("m1"), std::any(std::chrono::milliseconds(90'000)));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        // 10000000 is the video limit of the medium preset, so the preset has reached the address
        // and not just the state.
        QVERIFY2(f.engine->opened.first().contains(QLatin1String("VideoBitRate=10000000")),
                 qPrintable(f.engine->opened.first()));
        QCOMPARE(f.engine->openStarts.first(), std::chrono::microseconds(90s));
        QCOMPARE(f.state().currentQuality, QualityProfile::medium);
        QVERIFY(f.screenLock->isEnabled());
        QVERIFY(!f.controlsShown());

        f.engine->emitPosition(std::chrono::microseconds(3723s));
        // The buttons are checked only after the controls are up. An item counts as not visible
        // while an ancestor is hidden, so checking earlier would prove nothing about the movie.
        f.key(Qt::Key_Up);
        QTRY_VERIFY(f.controlsShown());
        QVERIFY(!f.item(QStringLiteral("previousButton"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("nextButton"))->isVisible());
        // 3723 s are 1 h, 2 min and 3 s. The position is not cut to the duration: 1:02:03 stands
        // beside 40:00.
        QTRY_COMPARE(f.item(QStringLiteral("positionText"))->property("text").toString(), QStringLiteral("1:02:03"));
        QCOMPARE(f.item(QStringLiteral("durationText"))->property("text").toString(), QStringLiteral("40:00"));
        QCOMPARE(accessibleName(f.item(QStringLiteral("settingsButton"))),
                 QStringLiteral("Settings (quality: Medium (720p - 10 Mbps))"));
        QCOMPARE(accessibleName(f.item(QStringLiteral("playPauseButton"))), QStringLiteral("Pause"));
        f.advanceSeconds(0.5);
        f.harness->screenshot(f.window, QStringLiteral("player-controls"));

        // Full screen while open; the window's earlier state and the display's lock come back after.
        QCOMPARE(f.window->visibility(), QWindow::FullScreen);
        // Emptying the source takes the screen away without any key, button or route change, so
        // what comes back is restored by the screen's own end.
        f.item(QStringLiteral("screenHolder"))->setProperty("source", QUrl());
        QTRY_COMPARE(f.window->visibility(), QWindow::Windowed);
        QTRY_VERIFY(!f.screenLock->isEnabled());
    }

    void anEpisodeOffersPreviousAndNext()
    {
        PlayerScreenFixture f;
        f.repository->items = {episode()};
        negotiates(f);
        f.open(QStringLiteral("e1"));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        // Space reaches the page here and also brings up the controls, without which the two
        // buttons could not count as visible.
        f.key(Qt::Key_Space);
        QTRY_VERIFY(f.controlsShown());
        QVERIFY(f.item(QStringLiteral("previousButton"))->isVisible());
        QVERIFY(f.item(QStringLiteral("nextButton"))->isVisible());
        f.advanceSeconds(0.5);
        f.harness->screenshot(f.window, QStringLiteral("player-controls-episode"));
    }

    // With 5 s the controls hide 5 s after the last key, pointer movement or button press.
    void theControlsHideFiveSecondsAfterTheLastInput()
    {
        PlayerScreenFixture f;
        // The preference is set before the screen opens, so the screen starts with a timeout of 5
        // s.
        f.setPreference("pref_player_controls_timeout", 5);
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        QVERIFY(!f.controlsShown());

        f.key(Qt::Key_Right);
        QVERIFY(f.controlsShown());
        // Each wait stops 0.1 s short of the timeout. If the pointer movement or the button press
        // did not restart the timer, the controls would be gone after the second or third wait, at
        // 9.8 or 14.7 s.
        f.advanceSeconds(4.9);
        QVERIFY(f.controlsShown());
        QTest::mouseMove(f.window, QPoint(300, 300));
        f.advanceSeconds(4.9);
        QVERIFY(f.controlsShown());
        click(f.window, f.item(QStringLiteral("forwardButton")));
        f.advanceSeconds(4.9);
        QVERIFY(f.controlsShown());
        // Now 5.1 s have passed since the button press, just over the timeout.
        f.advanceSeconds(0.2);
        QVERIFY(!f.controlsShown());
        // Moving the pointer shows them; a tap where it rests hides and shows them.
        const QPoint free(200, 400);
        // The point lies away from the button pressed before, so this is a real move, and no
        // control there takes the clicks that follow.
        QTest::mouseMove(f.window, free);
        QTRY_VERIFY(f.controlsShown());
        // The pointer already rests at this point, so the click brings no movement that would show
        // the controls again, and the tap alone decides.
        QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, free);
        QVERIFY(!f.controlsShown());
        QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, free);
        QVERIFY(f.controlsShown());
    }

    // A pointer that rests over the video is handed hover events again and again (whenever the
    // picture under it changes): only a move shows the controls, so they hide on time.
    void aStillPointerLetsTheControlsHide()
    {
        PlayerScreenFixture f;
        f.setPreference("pref_player_controls_timeout", 5);
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        const QPoint resting(640, 200);
        // This first move is real and starts the 5 s.
        QTest::mouseMove(f.window, resting);
        QTRY_VERIFY(f.controlsShown());
        // Ten steps of half a second make up the 5 s, and after each the same position is sent
        // again. If a repeated position counted as input, the timer would never get further than
        // half a second and the controls would still be up.
        for (int i = 0; i < 10; ++i) {
            f.advanceSeconds(0.5);
            QTest::mouseMove(f.window, resting);
        }
        QVERIFY(!f.controlsShown());
        // Five pixels are enough to count as a move, so ignoring repeated positions does not make
        // the screen deaf to the pointer.
        QTest::mouseMove(f.window, resting + QPoint(5, 0));
        QTRY_VERIFY(f.controlsShown());
    }

    // Every control is reached with Tab in reading order and worked with Enter or Space (the
    // volume with the arrows), each one named element; the settings sheet opens from the
    // keyboard, its rows go by the arrows, Enter chooses, Escape closes, and the focus comes back
    // to the settings button. Controls that hide take their focus back to the page's keys.
    void thePlayerByKeyboardAlone()
    {
        PlayerScreenFixture f;
        f.setPreference("pref_player_controls_timeout", 5);
        f.presets(QualityProfile::direct, QualityProfile::direct);
        f.repository->items = {episode()};
        negotiates(f, twoLanguagesAndSubtitles());
        f.open(QStringLiteral("e1"));
        // Waits for the subtitle stream and not just for the engine, since the rows of the sheet
        // further down depend on the streams.
        QTRY_COMPARE(f.state().serverSubtitleTracks.size(), 1);
        // Gives the object name of the focused item, or an empty text when nothing has the focus,
        // so that a lost focus shows up as a failed comparison and not as a crash.
        const auto focused = [&f]() -> QString {
            auto *item = f.window->activeFocusItem();
            return item ? item->objectName() : QString();
        };
        // Before any control, the page holds the keys and a screen reader names what plays.
        QTRY_COMPARE(focused(), QStringLiteral("playerPage"));
        QCOMPARE(accessibleName(f.item(QStringLiteral("playerPage"))), QStringLiteral("Pilot"));

        // The list is both the expected order and the complete round: one more Tab after the last
        // name must lead back to the first.
        const QStringList order{QStringLiteral("backButton"),    QStringLiteral("previousButton"),
                                QStringLiteral("rewindButton"),  QStringLiteral("playPauseButton"),
                                QStringLiteral("forwardButton"), QStringLiteral("nextButton"),
                                QStringLiteral("volumeSlider"),  QStringLiteral("settingsButton")};
        for (const QString &name : order) {
            f.key(Qt::Key_Tab);
            QCOMPARE(focused(), name);
            QVERIFY(f.controlsShown());
            // Asks for the element as a screen reader sees it. No children means that the icon or
            // label inside a control is not announced as a second element.
            auto *iface = QAccessible::queryAccessibleInterface(f.item(name));
            QVERIFY(iface);
            QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(name));
            QCOMPARE(iface->childCount(), 0);
            QVERIFY(iface->role() == QAccessible::Button || iface->role() == QAccessible::Slider);
        }
        // The focus wraps at both ends: Tab from the settings button goes to the back button, and
        // Shift+Tab goes back again.
        f.key(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("backButton"));
        f.key(Qt::Key_Backtab);
        QCOMPARE(focused(), QStringLiteral("settingsButton"));
        // Going from control to control keeps them up.
        for (int i = 0; i < 3; ++i) {
            // The three rounds take 12 s, well over the timeout of 5 s, but never more than 4 s
            // pass without a key. If Tab did not restart the timer, the controls would hide in the
            // second round.
            f.advanceSeconds(4);
            f.key(Qt::Key_Tab);
            QVERIFY(f.controlsShown());
        }

        // Space and Enter work the button with the focus, not the page's keys.
        while (focused() != QLatin1String("playPauseButton"))
            f.key(Qt::Key_Tab);
        // The engine has to be playing here, or the next key would start playback and the check
        // for a pause would mean nothing.
        QVERIFY(f.engine->isPlaying());
        // If the page handled Space as well as the button, playback would be switched twice and
        // would still be running.
        f.key(Qt::Key_Space);
        QTRY_VERIFY(!f.engine->isPlaying());
        f.key(Qt::Key_Return);
        QTRY_VERIFY(f.engine->isPlaying());
        // The focus moves on to the forward button. The seeks are counted before the key so that
        // exactly one more is expected, whatever came before. Key_Enter is the keypad's key,
        // Key_Return the main one; both must work.
        f.key(Qt::Key_Tab);
        const auto seeks = f.engine->seeks.size();
        f.key(Qt::Key_Enter);
        QTRY_COMPARE(f.engine->seeks.size(), seeks + 1);
        // Two steps from the forward button: past the next button to the volume slider.
        f.key(Qt::Key_Tab);
        f.key(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("volumeSlider"));
        // With the focus on the slider, the arrow lowers the volume by one step of 5, from 100 to
        // 95.
        f.key(Qt::Key_Down);
        QTRY_COMPARE(f.engine->volumes.last(), 95.0);

        // The sheet, by keyboard.
        f.key(Qt::Key_Tab);
        f.key(Qt::Key_Space);
        auto *sheet = f.popup(QStringLiteral("settingsSheet"));
        // A popup is "opened" only once its opening transition is over, and stays "visible" until
        // its closing transition is over. The tests wait for the first before using a popup and
        // for the second before they call it closed.
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The preset is direct, which is row 0, so the first row is also the one in effect.
        QTRY_COMPARE(focused(), QStringLiteral("qualityRow_0"));
        f.key(Qt::Key_Up); // the first row stays
        QCOMPARE(focused(), QStringLiteral("qualityRow_0"));
        // Five steps reach the last quality row and the sixth crosses into the audio section: the
        // arrows treat the sections as one list.
        for (int i = 0; i < 6; ++i)
            f.key(Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("audioRow_0"));
        f.key(Qt::Key_Up);
        QCOMPARE(focused(), QStringLiteral("qualityRow_5"));
        // From the last quality row: the first audio row, the second audio row, then the first
        // subtitle row.
        for (int i = 0; i < 3; ++i)
            f.key(Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("subtitleRow_0"));
        f.key(Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("subtitleRow_1"));
        f.key(Qt::Key_Down); // the last row stays
        QCOMPARE(focused(), QStringLiteral("subtitleRow_1"));
        f.key(Qt::Key_Return);
        // Subtitle row 1 stands for the stream with index 3. Row 0 is "Off", and rows and stream
        // indexes are counted separately.
        QTRY_COMPARE(f.state().selectedSubtitleStreamIndex, std::optional<qint64>(3));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QTRY_COMPARE(focused(), QStringLiteral("settingsButton"));
        f.key(Qt::Key_Return);
        QTRY_VERIFY(sheet->property("opened").toBool());
        // Escape must end at the sheet. If it reached the page too, the player would close, which
        // the check of the location below rules out.
        f.key(Qt::Key_Escape);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QTRY_COMPARE(focused(), QStringLiteral("settingsButton"));
        QCOMPARE(f.location(), core::routes::playerOf(QStringLiteral("e1")));

        // The controls hide: the page has the keys again.
        f.advanceSeconds(5.5);
        QVERIFY(!f.controlsShown());
        QCOMPARE(focused(), QStringLiteral("playerPage"));
        // The settings button had the focus last. Had it kept the focus while hidden, Space would
        // open the sheet instead of pausing.
        f.key(Qt::Key_Space);
        QTRY_VERIFY(!f.engine->isPlaying());
    }

    // With 0 they stay until a tap hides them.
    void theControlsStayWithATimeoutOfZero()
    {
        PlayerScreenFixture f;
        // Zero does not mean hiding at once: it turns the timer off.
        f.setPreference("pref_player_controls_timeout", 0);
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        f.key(Qt::Key_Down);
        QVERIFY(f.controlsShown());
        // Far longer than any timeout used in these tests. The second wait, after a pointer move,
        // shows that the move does not start a timer either.
        f.advanceSeconds(60);
        QVERIFY(f.controlsShown());
        QTest::mouseMove(f.window, QPoint(200, 200));
        f.advanceSeconds(60);
        QVERIFY(f.controlsShown());
        // The click lands where the pointer already is, so it counts as a tap and not as a move.
        QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        QVERIFY(!f.controlsShown());

        // Buffering shows only with the controls.
        f.engine->emitBuffering(true);
        QTRY_VERIFY(f.state().isBuffering);
        QVERIFY(!f.item(QStringLiteral("bufferingIndicator"))->isVisible());
        // The key brings the controls back while buffering goes on, and the indicator appears with
        // them without a new event from the engine.
        f.key(Qt::Key_Down);
        QVERIFY(f.item(QStringLiteral("bufferingIndicator"))->isVisible());
    }

    // Screen readers hear the subtitles only while a server subtitle stream is selected.
    void theSubtitleLiveRegion()
    {
        PlayerScreenFixture f;
        f.repository->items = {movie()};
        negotiates(f, twoLanguagesAndSubtitles());
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.state().serverSubtitleTracks.size(), 1);
        auto *live = f.item(QStringLiteral("subtitleLiveRegion"));
        // No server stream is selected yet. The text still reaches the state, which is waited for,
        // so the empty name afterwards shows that the text was held back and not merely late.
        Q_EMIT f.engine->subtitleTextStream(QStringLiteral("Hola"));
        QTRY_COMPARE(f.state().currentSubtitleText, std::optional<QString>(QStringLiteral("Hola")));
        QCOMPARE(accessibleName(live), QString());

        // S selects the only subtitle stream, index 3. From then on the same signal also reaches
        // the accessible name.
        f.key(Qt::Key_S);
        QTRY_COMPARE(f.state().selectedSubtitleStreamIndex, std::optional<qint64>(3));
        Q_EMIT f.engine->subtitleTextStream(QStringLiteral("¿Quién es?"));
        QTRY_COMPARE(accessibleName(live), QStringLiteral("¿Quién es?"));
        // The end of a subtitle comes as an empty value and must clear the name, or a screen
        // reader would still find the old line.
        Q_EMIT f.engine->subtitleTextStream(std::nullopt);
        QTRY_COMPARE(accessibleName(live), QString());
    }

    // The keys reach the controller: Space pauses, the arrows seek and change the volume.
    void theKeysDriveTheController()
    {
        PlayerScreenFixture f;
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"), std::any(std::chrono::milliseconds(60'000)));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        // Space switches between playing and paused, so playback must have begun for it to pause.
        QTRY_VERIFY(f.state().isPlaying);
        // The seeks count from this position: Right adds 30 s and gives 90 s, then Left takes off
        // 10 s and gives 80 s.
        f.engine->emitPosition(std::chrono::microseconds(60s));
        f.key(Qt::Key_Space);
        QTRY_COMPARE(f.engine->pauses, 1);
        f.key(Qt::Key_Right);
        QTRY_COMPARE(f.engine->seeks.size(), 1);
        QCOMPARE(f.engine->seeks.last(), std::chrono::microseconds(90s));
        // The state must hold the new position before the next key. If Left still counted from 60
        // s, it would seek to 50 s.
        QTRY_COMPARE(f.state().position, std::chrono::microseconds(90s));
        f.key(Qt::Key_Left);
        QTRY_COMPARE(f.engine->seeks.size(), 2);
        QCOMPARE(f.engine->seeks.last(), std::chrono::microseconds(80s));
        f.key(Qt::Key_Down);
        QTRY_COMPARE(f.engine->volumes.size(), 1);
        QCOMPARE(f.engine->volumes.last(), 95.0);
        // A key with a modifier is not the key alone.
        f.key(Qt::Key_Right, Qt::ControlModifier);
        settle();
        QCOMPARE(f.engine->seeks.size(), 2);
    }

    // Position updates reach the seek text only, and only when its whole second changes.
    void positionUpdatesTouchOnlyTheSeekText()
    {
        PlayerScreenFixture f;
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        QTRY_VERIFY(f.state().isPlaying);
        // Lets the signals of the start run out before the spies begin to count.
        settle();
        auto *model = f.model();
        // The model is reached as a plain object, so its signals are named by text. A renamed
        // signal shows up only when the test runs, not when it is built.
        QSignalSpy times(model, SIGNAL(timesChanged()));
        // A spy can be neither copied nor moved, so the vector holds pointers to them.
        std::vector<std::unique_ptr<QSignalSpy>> others;
        for (const char *signal : {SIGNAL(itemChanged()), SIGNAL(isPlayingChanged()), SIGNAL(isBufferingChanged()),
                                   SIGNAL(volumeChanged()), SIGNAL(qualityChanged()), SIGNAL(failureChanged()),
                                   SIGNAL(subtitleLiveTextChanged()), SIGNAL(controlsVisibleChanged())})
            others.push_back(std::make_unique<QSignalSpy>(model, signal));
        // 61.2 s changes the text to 1:01, 61.7 s leaves it, 62.0 s changes it to 1:02 and 62.4 s
        // leaves it: four updates, two signals.
        for (const auto at : {61'200ms, 61'700ms, 62'000ms, 62'400ms})
            f.engine->emitPosition(std::chrono::microseconds(at));
        QCOMPARE(times.count(), 2);
        QCOMPARE(model->property("positionText").toString(), QStringLiteral("1:02"));
        // A signal from any of these would make the screen update parts that do not depend on the
        // position, several times a second during playback.
        for (const auto &spy : others)
            QCOMPARE(spy->count(), 0);
    }

    // Without server transcoding the sheet has no quality section and Q changes nothing; with
    // it, Q moves to the next preset and the sheet lists the presets.
    void qualityNeedsServerTranscoding_data()
    {
        QTest::addColumn<bool>("transcoding");
        QTest::newRow("with transcoding") << true;
        QTest::newRow("without transcoding") << false;
    }
    void qualityNeedsServerTranscoding()
    {
        QFETCH(bool, transcoding);
        PlayerScreenFixture f;
        // Both networks get the same preset, so only the transcoding ability separates the two
        // rows.
        f.presets(QualityProfile::high, QualityProfile::high);
        f.repository->caps.supportsServerTranscoding = transcoding;
        f.repository->items = {movie()};
        negotiates(f, twoLanguagesAndSubtitles());
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        // Counted after the start, so that a later difference comes from the key and not from
        // opening the item.
        const auto before = f.repository->negotiations.size();
        // Without transcoding the stored preset is not used: playback is direct even though high
        // is set.
        QCOMPARE(f.state().currentQuality, transcoding ? QualityProfile::high : QualityProfile::direct);

        f.key(Qt::Key_Q);
        // Needed for the row without transcoding: it gives a wrong reaction to Q the time to show.
        settle();
        if (transcoding) {
            QTRY_COMPARE(f.state().currentQuality, QualityProfile::medium);
            // A new preset needs a new address, so the source is negotiated again.
            QTRY_VERIFY(f.repository->negotiations.size() > before);
        } else {
            QCOMPARE(f.state().currentQuality, QualityProfile::direct);
            QCOMPARE(f.repository->negotiations.size(), before);
        }

        click(f.window, f.item(QStringLiteral("settingsButton")));
        auto *sheet = f.popup(QStringLiteral("settingsSheet"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The lookup gives null for a row that was never created, so this checks that the section
        // is absent and not merely hidden. The audio and subtitle sections must be there in both
        // cases.
        QCOMPARE(bool(f.item(QStringLiteral("qualityRow_0"))), transcoding);
        QVERIFY(f.item(QStringLiteral("audioRow_1")));
        QVERIFY(f.item(QStringLiteral("subtitleRow_1")));
    }

    // The sheet's rows come from the state when it opened, with check marks on what is in effect;
    // a row changes the stream and closes the sheet.
    void theSettingsSheetChoosesStreams()
    {
        PlayerScreenFixture f;
        f.presets(QualityProfile::low, QualityProfile::low);
        f.repository->items = {movie()};
        negotiates(f, twoLanguagesAndSubtitles());
        f.open(QStringLiteral("m1"));
        // The sheet takes its rows from the state at the moment it opens, so the streams must have
        // arrived before it is opened.
        QTRY_COMPARE(f.state().serverAudioTracks.size(), 2);
        // The settings button can only be clicked while the controls are up, and the key brings
        // them up.
        f.key(Qt::Key_Up);
        click(f.window, f.item(QStringLiteral("settingsButton")));
        auto *sheet = f.popup(QStringLiteral("settingsSheet"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        auto *rows = f.model()->property("qualityRows").value<QAbstractItemModel *>();
        // The tester watches the model for as long as it lives and fails the test when the model
        // breaks the rules of Qt's item models, for example with wrong signals around a change.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rows->rowCount(), 6);
        // The first role is the label and the second the check mark. Row 3 is low, the preset that
        // was set above.
        QCOMPARE(rows->index(3, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("Low (480p - 3 Mbps)"));
        QCOMPARE(rows->index(3, 0).data(Qt::UserRole + 2).toBool(), true);
        QCOMPARE(f.item(QStringLiteral("audioRow_0"))->property("text").toString(), QStringLiteral("English - AAC"));
        // Without a title the label is made from the language in capitals, followed by a part in
        // brackets that has nothing to show for this stream. A subtitle row uses the language
        // alone.
        QCOMPARE(f.item(QStringLiteral("audioRow_1"))->property("text").toString(), QStringLiteral("SPA ()"));
        QCOMPARE(f.item(QStringLiteral("subtitleRow_0"))->property("text").toString(), QStringLiteral("Off"));
        // No subtitle stream is selected at first, so "Off" carries the check mark. It takes row
        // 0, which moves the first stream to row 1.
        QVERIFY(f.item(QStringLiteral("subtitleRow_0"))->property("checked").toBool());
        QCOMPARE(f.item(QStringLiteral("subtitleRow_1"))->property("text").toString(), QStringLiteral("SPA"));
        // Waits in real time so that the screenshot shows the sheet at rest and not on its way up.
        QTest::qWait(350);
        f.harness->screenshot(f.window, QStringLiteral("player-settings-sheet"));

        // Dragged up to the whole window, every row is in view.
        sheet->setProperty("fraction", 1.0);
        QTest::qWait(50);
        f.harness->screenshot(f.window, QStringLiteral("player-settings-sheet-full"));
        click(f.window, f.item(QStringLiteral("subtitleRow_1")));
        QTRY_COMPARE(f.state().selectedSubtitleStreamIndex, std::optional<qint64>(3));
        QTRY_VERIFY(!sheet->property("visible").toBool());
    }

    // The Wi-Fi preset `ask` asks which preset to stream with; cancel closes the player unplayed.
    void askingForTheQuality_data()
    {
        // The row to click in the prompt, or -1 for the cancel button.
        QTest::addColumn<int>("row");
        QTest::newRow("cancel") << -1;
        QTest::newRow("medium") << 2;
    }
    void askingForTheQuality()
    {
        QFETCH(int, row);
        PlayerScreenFixture f;
        // Only the Wi-Fi preset asks, and the test starts on a network that counts as Wi-Fi.
        f.presets(QualityProfile::ask, QualityProfile::low);
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        auto *prompt = f.popup(QStringLiteral("qualityPrompt"));
        QTRY_VERIFY(prompt->property("opened").toBool());
        QCOMPARE(f.item(QStringLiteral("promptRow_0"))->property("text").toString(), QStringLiteral("Direct Play"));
        QCOMPARE(f.item(QStringLiteral("promptRow_5"))->property("text").toString(),
                 QStringLiteral("Minimal (240p - 600 Kbps)"));
        // The prompt ends with row 5, so a seventh choice would be found here.
        QVERIFY(!f.item(QStringLiteral("promptRow_6")));
        if (row < 0) {
            click(f.window, f.item(QStringLiteral("promptCancel")));
            QTRY_COMPARE(f.location(), core::routes::home);
            settle();
            QVERIFY(f.engine->opened.isEmpty());
            // The question comes before any request: a cancel leaves neither an opened stream nor
            // a negotiation behind.
            QVERIFY(f.repository->negotiations.isEmpty());
        } else {
            // Row 2 is medium. Playback starts only with this answer, and the player stays on its
            // route.
            click(f.window, f.item(QStringLiteral("promptRow_") + QString::number(row)));
            QTRY_COMPARE(f.engine->opened.size(), 1);
            QCOMPARE(f.state().currentQuality, QualityProfile::medium);
            QCOMPARE(f.location(), core::routes::playerOf(QStringLiteral("m1")));
        }
    }

    // A source without transcoding never asks: it plays as it is.
    void withoutTranscodingAskPlaysDirect()
    {
        PlayerScreenFixture f;
        // Both networks are set to ask, so the missing prompt can only be due to the missing
        // transcoding.
        f.presets(QualityProfile::ask, QualityProfile::ask);
        f.repository->caps.supportsServerTranscoding = false;
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        QCOMPARE(f.state().currentQuality, QualityProfile::direct);
        // Checked after the engine has opened the item: playback did not wait for an answer.
        QVERIFY(!f.popup(QStringLiteral("qualityPrompt"))->property("visible").toBool());
    }

    // The offer comes only on a change between Wi-Fi-like (Wi-Fi, Ethernet) and not.
    void theNetworkOfferFollowsWifiLikeChanges()
    {
        PlayerScreenFixture f;
        // Two different presets, so that the text and the effect of an offer show which network it
        // is for.
        f.presets(QualityProfile::high, QualityProfile::low);
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        QCOMPARE(f.state().currentQuality, QualityProfile::high);
        auto *offer = f.popup(QStringLiteral("networkOffer"));

        // From the wired network at the start to Wi-Fi: both count as Wi-Fi, so there is nothing
        // to offer.
        f.monitor->setConnections({ConnectionKind::Wifi});
        settle();
        QVERIFY(!offer->property("visible").toBool());

        // This change crosses the line. The offer names the preset for mobile data, low, and not
        // the one now in use.
        f.monitor->setConnections({ConnectionKind::Mobile});
        QTRY_VERIFY(offer->property("opened").toBool());
        QCOMPARE(f.item(QStringLiteral("networkOfferText"))->property("text").toString(),
                 QStringLiteral("You are now on mobile data. Switch the playback quality to Low (480p - 3 Mbps)?"));
        QTest::qWait(300);
        f.harness->screenshot(f.window, QStringLiteral("player-network-offer"));
        click(f.window, f.item(QStringLiteral("offerChange")));
        QTRY_COMPARE(f.state().currentQuality, QualityProfile::low);
        // Accepting opens the stream a second time, because the new preset needs another address.
        QTRY_COMPARE(f.engine->opened.size(), 2);
        QTRY_VERIFY(!offer->property("visible").toBool());

        // Mobile to nothing known: both are not Wi-Fi.
        f.monitor->setConnections({});
        settle();
        QVERIFY(!offer->property("visible").toBool());

        // From an unknown network to a wired one crosses the line again, this time towards the
        // Wi-Fi preset.
        f.monitor->setConnections({ConnectionKind::Ethernet});
        QTRY_VERIFY(offer->property("opened").toBool());
        click(f.window, f.item(QStringLiteral("offerCancel")));
        QTRY_VERIFY(!offer->property("visible").toBool());
        settle();
        // A declined offer changes neither the preset nor the stream: still low, and still two
        // openings in all.
        QCOMPARE(f.state().currentQuality, QualityProfile::low);
        QCOMPARE(f.engine->opened.size(), 2);
    }

    // Accepting an offer of the preset `ask` asks which preset: a choice replays with it, a cancel
    // leaves playback as it was.
    void anOfferOfAskAsksWhichPreset_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("cancel") << -1;
        QTest::newRow("medium") << 2;
    }
    void anOfferOfAskAsksWhichPreset()
    {
        QFETCH(int, row);
        PlayerScreenFixture f;
        // The preset for mobile data is ask, so accepting the offer does not settle the preset
        // yet.
        f.presets(QualityProfile::high, QualityProfile::ask);
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        f.monitor->setConnections({ConnectionKind::Wifi});
        // Lets this change be handled on its own before the next one arrives.
        settle();
        f.monitor->setConnections({ConnectionKind::Mobile});
        auto *offer = f.popup(QStringLiteral("networkOffer"));
        QTRY_VERIFY(offer->property("opened").toBool());
        // Accepting leads on to the same prompt as at the start of playback, so one prompt serves
        // both paths.
        click(f.window, f.item(QStringLiteral("offerChange")));
        auto *prompt = f.popup(QStringLiteral("qualityPrompt"));
        QTRY_VERIFY(prompt->property("opened").toBool());
        if (row < 0) {
            click(f.window, f.item(QStringLiteral("promptCancel")));
            QTRY_VERIFY(!prompt->property("visible").toBool());
            settle();
            // At the start a cancel closes the player, but here something is already playing: the
            // stream is not opened again, the preset stays high and the route stays.
            QCOMPARE(f.engine->opened.size(), 1);
            QCOMPARE(f.state().currentQuality, QualityProfile::high);
            QCOMPARE(f.location(), core::routes::playerOf(QStringLiteral("m1")));
        } else {
            click(f.window, f.item(QStringLiteral("promptRow_") + QString::number(row)));
            // The second opening is the replay with the chosen preset.
            QTRY_COMPARE(f.engine->opened.size(), 2);
            QCOMPARE(f.state().currentQuality, QualityProfile::medium);
        }
    }

    // A file named by the route plays as it is; else a finished download whose file is there;
    // a completed record whose file is gone streams.
    void localFiles_data()
    {
        // The third column is the expected result. The first two say whether the route names a
        // file and whether the file of the download record exists.
        QTest::addColumn<bool>("routePath");
        QTest::addColumn<bool>("recordFileExists");
        QTest::addColumn<bool>("playsLocally");
        QTest::newRow("the route's file") << true << false << true;
        QTest::newRow("a finished download") << false << true << true;
        QTest::newRow("a download whose file is gone") << false << false << false;
    }
    void localFiles()
    {
        QFETCH(bool, routePath);
        QFETCH(bool, recordFileExists);
        QFETCH(bool, playsLocally);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("m1.mkv"));
        // An empty file is enough: its presence is what counts, and the fake engine does not read
        // it.
        if (recordFileExists || routePath) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
        }
        PlayerScreenFixture f;
        f.repository->items = {movie()};
        negotiates(f);
        // The record's id is made from the server, the item and the preset, so it belongs to the
        // direct download of this movie on the active server.
        media::DownloadItem record{media::downloadId(f.activeServer->id, QStringLiteral("m1"), QualityProfile::direct),
                                   QStringLiteral("m1"), QStringLiteral("Night Train")};
        record.status = media::DownloadStatus::completed;
        // This name is never created. In the row with the route's file the record points to it
        // too, so the file that plays can only come from the route.
        record.localFilePath = recordFileExists ? file : dir.filePath(QStringLiteral("gone.mkv"));
        f.downloadRecord = record;
        std::any extra;
        if (routePath)
            extra = router::ExtraMap{{QStringLiteral("offlinePath"), std::any(file)}};
        else
            extra = router::ExtraMap{{QStringLiteral("offlinePath"), std::any(QString())}};
        f.open(QStringLiteral("m1"), extra);
        QTRY_COMPARE(f.engine->opened.size(), 1);
        if (playsLocally) {
            // The engine gets the plain path, and the server is not asked for a source at all.
            QCOMPARE(f.engine->opened.first(), file);
            QVERIFY(f.repository->negotiations.isEmpty());
        } else {
            // The beginning of the address shows that the path from the negotiated source was
            // joined to the server's address.
            QVERIFY(f.engine->opened.first().startsWith(QLatin1String("http://127.0.0.1:8096/videos/m1/")));
        }
    }

    // A download record without stored item JSON shows the page at once with a minimal item.
    void aDownloadRecordNeedsNoCatalogue()
    {
        PlayerScreenFixture f;
        // The catalogue is left without items, so a lookup there would end in an error. The title
        // can only come from the record.
        auto record = std::make_shared<media::DownloadItem>(
            media::DownloadItem{QStringLiteral("d1"), QStringLiteral("e7"), QStringLiteral("Storm")});
        record->seriesId = QStringLiteral("s1");
        // A std::any gives its value back only for exactly the stored type, so the record is
        // wrapped as a shared pointer to const here although it was built as one to non-const.
        f.open(QStringLiteral("e7"),
               router::ExtraMap{
                   {QStringLiteral("offlineDownload"), std::any(std::shared_ptr<const media::DownloadItem>(record))}});
        QTRY_VERIFY(f.item(QStringLiteral("playerPage"))->isVisible());
        QCOMPARE(f.model()->property("itemName").toString(), QStringLiteral("Storm"));
        // The page is already visible at this point, so the item was not fetched on the way there.
        QCOMPARE(*f.itemRequests, 0);
    }

    void anItemThatCannotLoadShowsTheError()
    {
        PlayerScreenFixture f;
        // No item was put into the catalogue, so the lookup fails and the page of the player stays
        // hidden behind the error.
        f.open(QStringLiteral("missing"));
        auto *error = f.item(QStringLiteral("loadError"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("Error: No such item"));
        QVERIFY(!f.item(QStringLiteral("playerPage"))->isVisible());
        // No key bindings while it failed: Escape closes it like any page.
        f.key(Qt::Key_Escape);
        QTRY_COMPARE(f.location(), core::routes::home);
        // Playback never began, so closing has nothing to stop.
        QCOMPARE(f.engine->stops, 0);
    }

    void theSameStatusMessageShowsOnce()
    {
        PlayerScreenFixture f;
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        auto *snacks = f.item(QStringLiteral("snackBarHost"));
        // The two equal errors come directly one after the other, while the first message is still
        // due or showing.
        f.engine->emitError(QStringLiteral("stalled"));
        f.engine->emitError(QStringLiteral("stalled"));
        QTRY_COMPARE(snacks->property("currentText").toString(),
                     QStringLiteral("Problema de reproducción: stalled. Intentando recuperar..."));
        settle();
        QCOMPARE(snacks->property("shownCount").toInt(), 1);
        // The repeat is dropped, not queued: nothing waits behind the message that is showing.
        QCOMPARE(snacks->property("pendingCount").toInt(), 0);
        // The message must be gone first, so that the next one can be seen to appear on its own.
        f.advanceSeconds(2.1);
        QTRY_VERIFY(!snacks->property("showing").toBool());
        f.engine->emitError(QStringLiteral("lost"));
        // Another text counts as a new message, which brings the count to 2.
        QTRY_COMPARE(snacks->property("shownCount").toInt(), 2);
    }

    // Offered inside a segment in manual mode; labelled by its kind; pressing it skips to its end.
    void theSkipButtonSkipsTheSegment()
    {
        PlayerScreenFixture f;
        // Mode 1 offers the button and leaves the skipping to the user.
        f.setPreference("pref_skip_intro_mode", 1);
        media::SkippableSegment intro;
        // The bounds are in seconds: the position of 5 s lies inside, and the end of 30 becomes a
        // seek to 30 s below.
        intro.start = 0;
        intro.end = 30;
        intro.valid = true;
        media::IntroTimestamps segments;
        segments.segments.insert(QStringLiteral("Introduction"), intro);
        f.repository->introTimestamps = Result<std::optional<media::IntroTimestamps>>(segments);
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        // The segments arrive by a request of their own. They must be there before the position is
        // reported, since the position is checked against them.
        QTRY_VERIFY(f.state().currentTimestamps.has_value());
        auto *button = f.item(QStringLiteral("skipSegmentButton"));
        // The tests go by whether the button is enabled: outside a segment it must not react,
        // whatever the screen still shows of it.
        QVERIFY(!button->isEnabled());
        f.engine->emitPosition(std::chrono::microseconds(5s));
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->property("text").toString(), QStringLiteral("SALTAR INTRO"));
        QCOMPARE(accessibleName(button), QStringLiteral("saltar intro"));
        QTest::qWait(350);
        f.harness->screenshot(f.window, QStringLiteral("player-skip-button"));
        click(f.window, button);
        QTRY_COMPARE(f.engine->seeks.size(), 1);
        // The seek goes to the end of the segment and not a fixed step ahead: from 5 s straight to
        // 30 s.
        QCOMPARE(f.engine->seeks.first(), std::chrono::microseconds(30s));
        // After the seek the position lies outside the segment, so the offer ends.
        QTRY_VERIFY(!button->isEnabled());
    }

    // A route extra of the wrong kind: the failure layer says why and leads back.
    void aWrongExtraShowsTheFailureLayer()
    {
        PlayerScreenFixture f;
        // The key is a known one, but its value is an int instead of a text. The message must name
        // the route, the key and the type it found.
        f.open(QStringLiteral("m1"), router::ExtraMap{{QStringLiteral("offlinePath"), std::any(3)}});
        auto *layer = f.item(QStringLiteral("failureLayer"));
        QTRY_VERIFY(layer->isVisible());
        QCOMPARE(f.item(QStringLiteral("failureMessage"))->property("text").toString(),
                 QStringLiteral("The extra of /player/:itemId: \"offlinePath\" must be text or nothing, not int"));
        QCOMPARE(f.item(QStringLiteral("failureHeading"))->property("text").toString(),
                 QStringLiteral("Oops, something went wrong"));
        settle();
        // The error stops the start: the player does not ignore the bad value and play the stream
        // instead.
        QVERIFY(f.engine->opened.isEmpty());
        f.harness->screenshot(f.window, QStringLiteral("player-failure"));
        click(f.window, f.item(QStringLiteral("returnButton")));
        QTRY_COMPARE(f.location(), core::routes::home);
    }

    // The controller's exit request closes the route when there is one below; alone on the
    // stack, the failure layer stays with the controller's message.
    void theControllersExitRequest_data()
    {
        QTest::addColumn<bool>("overAnotherPage");
        QTest::newRow("over another page") << true;
        QTest::newRow("alone") << false;
    }
    void theControllersExitRequest()
    {
        QFETCH(bool, overAnotherPage);
        PlayerScreenFixture f;
        f.repository->items = {movie()};
        // The negotiation fails, and the function below gives no address either, so the controller
        // has no way left to play and asks to exit.
        f.repository->playbackInfo = [](const QString &, const catalog::PlaybackInfoOptions &) {
            return Result<media::PlaybackInfo>(std::unexpected(Failure(QStringLiteral("Server busy"))));
        };
        f.repository->streamUrl = [](const QString &, QualityProfile, std::optional<qint64>) {
            return std::optional<QString>();
        };
        // The spy has to listen before the screen opens, or a notice posted early would be missed.
        // The object behind it is shared by the whole process, so the spy counts only what this
        // test causes.
        QSignalSpy told(&AppNotices::instance(), &AppNotices::posted);
        f.open(QStringLiteral("m1"), {}, overAnotherPage);
        QTRY_VERIFY(f.state().shouldExit);
        if (overAnotherPage) {
            // Closed over a page: the reason is told there.
            QTRY_COMPARE(f.location(), core::routes::home);
            // The screen that could show the reason is gone, so the reason is posted once as a
            // notice for the page below.
            QCOMPARE(told.size(), 1);
            QCOMPARE(told.first().at(0).toString(), QStringLiteral("Error al obtener stream: Server busy"));
            return;
        }
        // Alone on the stack there is no page below to tell, so the reason stays in the failure
        // layer and is not posted as well.
        QVERIFY(told.isEmpty());
        auto *layer = f.item(QStringLiteral("failureLayer"));
        QTRY_VERIFY(layer->isVisible());
        QCOMPARE(f.item(QStringLiteral("failureMessage"))->property("text").toString(),
                 QStringLiteral("Error al obtener stream: Server busy"));
        QCOMPARE(f.location(), core::routes::playerOf(QStringLiteral("m1")));
    }

    // A player that closed on an exit request leaves the controller with its item and its exit
    // request; the next player plays its own item and stays open.
    void aNewPlayerIgnoresWhatAnEarlierOneLeft()
    {
        PlayerScreenFixture f;
        auto second = itemOf(QStringLiteral("m2"), QStringLiteral("Movie"), QStringLiteral("Second"));
        f.repository->items = {movie(), second};
        // Only the first item fails. The second negotiates normally, so any trouble in its player
        // must come from what the first one left.
        f.repository->playbackInfo = [](const QString &id, const catalog::PlaybackInfoOptions &) {
            if (id == QLatin1String("m1"))
                return Result<media::PlaybackInfo>(std::unexpected(Failure(QStringLiteral("Server busy"))));
            media::PlaybackInfo info;
            info.mediaSources = QList<MediaSource>{transcodingSource()};
            return Result<media::PlaybackInfo>(info);
        };
        f.repository->streamUrl = [](const QString &, QualityProfile, std::optional<qint64>) {
            return std::optional<QString>();
        };
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.location(), core::routes::home);
        // Makes sure that the leftovers really exist: the exit request is still set and the first
        // item is still current.
        QVERIFY(f.state().shouldExit);
        QCOMPARE(f.state().currentItem->id, QStringLiteral("m1"));

        // The old window goes before the new route is pushed. The container stays, and with it the
        // controller and its old state, which is what this test needs.
        f.harness.reset();
        f.router->push(core::routes::playerOf(QStringLiteral("m2")), std::any());
        f.harness = std::make_unique<ScreenHarness>(*f.container);
        // Shows the screen by hand for the page just pushed, as the fixture's open() would start
        // over with the first steps of a test.
        f.window = f.harness->showScreen(
            QUrl(QStringLiteral("qrc:/qt/qml/Velmo/Player/VideoPlayerScreen.qml")),
            {{QStringLiteral("routePage"), QVariant::fromValue(static_cast<QObject *>(f.router->currentPage()))}});
        QTRY_VERIFY(f.screen());
        QTRY_COMPARE(f.engine->opened.size(), 1);
        // The last negotiation is for the second item, so the new player did not go on with the
        // first one.
        QCOMPARE(f.repository->negotiations.last().first, QStringLiteral("m2"));
        QCOMPARE(f.state().currentItem->id, QStringLiteral("m2"));
        QCOMPARE(f.location(), core::routes::playerOf(QStringLiteral("m2")));
        // The old exit request must not close the new player, and its message must appear neither
        // in the failure layer nor as a status message.
        QVERIFY(!f.item(QStringLiteral("failureLayer"))->isVisible());
        QCOMPARE(f.item(QStringLiteral("snackBarHost"))->property("shownCount").toInt(), 0);
    }

    // Escape stops and closes; the back button also makes the library reload its rows.
    void leavingThePlayer_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("back button") << QStringLiteral("button");
        QTest::newRow("Alt+Left") << QStringLiteral("altLeft");
    }
    void leavingThePlayer()
    {
        QFETCH(QString, way);
        PlayerScreenFixture f;
        f.repository->items = {movie()};
        negotiates(f);
        f.open(QStringLiteral("m1"));
        QTRY_COMPARE(f.engine->opened.size(), 1);
        // The library must have built its rows once before the player closes, or the builds
        // counted at the end could include that first one.
        QTRY_COMPARE(*f.resumeBuilds, 1);
        if (way == QLatin1String("escape")) {
            f.key(Qt::Key_Escape);
        } else if (way == QLatin1String("altLeft")) {
            // With Alt the arrow leaves the player, while Left alone seeks back.
            f.key(Qt::Key_Left, Qt::AltModifier);
        } else {
            // The back button can be clicked only while the controls are up, so this way needs a
            // key first.
            f.key(Qt::Key_Up);
            click(f.window, f.item(QStringLiteral("backButton")));
        }
        QTRY_COMPARE(f.location(), core::routes::home);
        // Stopped before the page closed: the source has the stop report.
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).size(), 1);
        // A normal way out clears the current item, unlike an exit request, which leaves it
        // behind.
        QVERIFY(!f.state().currentItem.has_value());
        // The controller's stop refreshes the library's rows in every case.
        QTRY_VERIFY(*f.resumeBuilds >= 2);
        QTRY_VERIFY(*f.nextUpBuilds >= 2);
    }
};

// These tests open windows and send input to them, so they need the full application and not just
// the core one.
QTEST_MAIN(TestPlayerScreen)
#include "test_player_screen.moc"
