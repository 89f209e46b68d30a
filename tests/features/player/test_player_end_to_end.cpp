// From a movie's detail page to the player and back, with the real engine drawing into the page
// on Xvfb: Return plays the movie from a fake media server, the picture shows, Space pauses,
// Right seeks 30 s on, A and S change the audio and the subtitles (which are drawn), and Escape
// stops and returns to the detail page after the stop report. Set VELMO_SCREENSHOT_DIR to keep
// the pictures.
#include "app/core/sources/user_repository.h"
#include "app/features/player/data/engines/mpv_engine.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/features/player/presentation/providers/player_controller.h"
#include "app/features/player/presentation/screens/screen_wake_lock_provider.h"
#include "c_numeric_locale.h"
#include "features/library/library_screen_fixture.h"
#include "platform/media_session/fake_media_session.h"
#include "support/fake_media_server.h"
#include "support/sources_fixture.h"

#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::test;
using Json = nlohmann::ordered_json;

namespace {

// The smallest window that can host the app's pages: RouterHost fills it and shows what the router
// holds. Because router is a required property, it has to be passed in when the object is created;
// setting it afterwards is too late and creation fails. The 1280 x 720 size also fixes which
// pixels colouredShare samples.
const QByteArray kWindow = QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmo.App

ApplicationWindow {
    id: window
    width: 1280
    height: 720
    visible: true
    Material.theme: Material.Dark
    required property var router
    RouterHost {
        objectName: "routerHost"
        anchors.fill: parent
        router: window.router
    }
}
)");

// 60 s of a moving test picture with audio in English and Spanish and Spanish subtitles.
bool makeClip(const QString &folder, QString *path, QString *error)
{
    const QString subtitles = folder + QStringLiteral("/subtitles.srt");
    QFile srt(subtitles);
    if (!srt.open(QIODevice::WriteOnly))
        return false;
    // One cue spans the whole 60 s, so there is text on screen at whatever moment the test turns
    // the subtitles on. The test later compares the drawn text with this sentence, so the two must
    // change together.
    srt.write("1\n00:00:00,000 --> 00:01:00,000\nHola desde el clip\n");
    srt.close();
    *path = folder + QStringLiteral("/two_languages_60s.mkv");
    // The lavfi inputs are generated by ffmpeg itself, so no media file has to be kept with the
    // tests. The -map order below decides the stream numbers in the file: video 0, English audio
    // 1, Spanish audio 2, subtitles 3.
    const QString lavfi = QStringLiteral("lavfi");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"),
                  QStringLiteral("-loglevel"),
                  QStringLiteral("error"),
                  QStringLiteral("-y"),
                  QStringLiteral("-f"),
                  lavfi,
                  QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=320x180:rate=10:duration=60"),
                  QStringLiteral("-f"),
                  lavfi,
                  QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=60"),
                  QStringLiteral("-f"),
                  lavfi,
                  QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=660:duration=60"),
                  QStringLiteral("-i"),
                  subtitles,
                  QStringLiteral("-map"),
                  QStringLiteral("0:v"),
                  QStringLiteral("-map"),
                  QStringLiteral("1:a"),
                  QStringLiteral("-map"),
                  QStringLiteral("2:a"),
                  QStringLiteral("-map"),
                  QStringLiteral("3:s"),
                  QStringLiteral("-c:v"),
                  QStringLiteral("mpeg4"),
                  QStringLiteral("-q:v"),
                  QStringLiteral("8"),
                  QStringLiteral("-c:a"),
                  QStringLiteral("aac"),
                  QStringLiteral("-b:a"),
                  QStringLiteral("24k"),
                  QStringLiteral("-c:s"),
                  QStringLiteral("srt"),
                  QStringLiteral("-metadata:s:a:0"),
                  QStringLiteral("language=eng"),
                  QStringLiteral("-metadata:s:a:1"),
                  QStringLiteral("language=spa"),
                  QStringLiteral("-metadata:s:s:0"),
                  QStringLiteral("language=spa"),
                  *path});
    // Encoding gets up to two minutes. If ffmpeg can't be started at all, its stderr is empty and
    // errorString carries the reason, hence both go into the message.
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0) {
        *error = QString::fromUtf8(ffmpeg.readAllStandardError()) + ffmpeg.errorString();
        return false;
    }
    return true;
}

// Wraps items in the list reply of the server. The list starts as Json::array() so that an empty
// one is sent as [] and not as null.
FakeResponse page(const QList<Json> &items)
{
    Json list = Json::array();
    for (const auto &item : items)
        list.push_back(item);
    return FakeResponse::json({{"Items", list}, {"TotalRecordCount", items.size()}});
}

// The streams as the server describes them, used for both the item and its playback info. Each
// Index must equal the stream's number in the clip that makeClip writes, and the languages must
// match its metadata; the test expects 2 after A and 3 after S.
Json movieStreams()
{
    return Json::array(
        {Json{{"Index", 0}, {"Type", "Video"}, {"Codec", "mpeg4"}},
         Json{{"Index", 1}, {"Type", "Audio"}, {"Language", "eng"}, {"Codec", "aac"}, {"IsDefault", true}},
         Json{{"Index", 2}, {"Type", "Audio"}, {"Language", "spa"}, {"Codec", "aac"}},
         Json{{"Index", 3}, {"Type", "Subtitle"}, {"Language", "spa"}, {"Codec", "srt"}}});
}

// Share of the picture's pixels that are neither black nor the page's own grey.
double colouredShare(const QImage &image)
{
    // Only the middle half of each dimension is sampled, every eighth pixel, which keeps most of
    // what lies along the edges out of the count. A 1280 x 720 grab gives 80 x 45 = 3600 samples,
    // so a share of 0.3 means more than 1080 coloured ones.
    int coloured = 0;
    int seen = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; y += 8) {
        for (int x = image.width() / 4; x < image.width() * 3 / 4; x += 8) {
            const QColor c = image.pixelColor(x, y);
            ++seen;
            // Saturation and value run from 0 to 255. Grey has saturation 0 and black has value 0,
            // so each fails one half of the test.
            if (c.saturation() > 80 && c.value() > 60)
                ++coloured;
        }
    }
    // A null or tiny image yields no samples; the result is then 0 instead of a division by zero,
    // and a retrying caller simply tries again.
    return seen ? double(coloured) / seen : 0;
}

} // namespace

// Makes the clip once, then plays it through the whole page flow. The temporary directory is a
// member so that the clip lasts as long as the test object and is removed with it.
class TestPlayerEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_clip;

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(makeClip(m_dir.path(), &m_clip, &error), qPrintable(error));
        prepareScreenTests();
    }

    void fromTheDetailPageToThePlayerAndBack()
    {
        // Declared before the fixture, so it is destroyed after it and can still answer while the
        // app side is torn down.
        FakeMediaServer server;
        QFile clipFile(m_clip);
        QVERIFY(clipFile.open(QIODevice::ReadOnly));
        server.route(
            "GET", QStringLiteral("/UserViews"),
            page({Json{{"Id", "lib"}, {"Name", "Films"}, {"Type", "CollectionFolder"}, {"CollectionType", "movies"}}}));
        // RunTimeTicks counts 100 ns units: 600'000'000 / 10'000'000 = 60 s, the length of the
        // clip.
        server.route("GET", QStringLiteral("/Items/m1"),
                     FakeResponse::json(
                         {{"Id", "m1"},
                          {"Name", "Test Pattern"},
                          {"Type", "Movie"},
                          {"RunTimeTicks", 600'000'000},
                          {"ProductionYear", 2024},
                          {"MediaSources", Json::array({Json{{"Id", "src"}, {"MediaStreams", movieStreams()}}})}}));
        server.route("POST", QStringLiteral("/Items/m1/PlaybackInfo"),
                     FakeResponse::json({{"MediaSources",
                                          Json::array({Json{{"Id", "src"},
                                                            {"Container", "mkv"},
                                                            {"SupportsDirectPlay", true},
                                                            {"SupportsTranscoding", true},
                                                            {"MediaStreams", movieStreams()}}})},
                                         {"PlaySessionId", "session-1"}}));
        // The whole clip is read into memory and served from there.
        server.serveBytes(QStringLiteral("/Videos/m1/stream"), clipFile.readAll(), "video/x-matroska");
        for (const char *path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"})
            server.route("POST", QString::fromLatin1(path), FakeResponse::empty());

        LibraryScreenFixture f;
        std::shared_ptr<player::MpvEngine> engine;
        player::AudioHandlerPlatform platform;
        // The factory also leaves the engine in the local variable, so the test can ask it
        // directly for position and play state instead of trusting the controller's state alone.
        // It captures that variable by reference and must run while this function is active.
        platform.makeEngine = [&engine](bool) -> std::shared_ptr<player::IMediaEngine> {
            player::MpvEngineOptions options;
            options.enableHardwareAcceleration = false;
            // mpv's null audio output keeps playback time going without a sound device.
            options.extraOptions = {{QStringLiteral("ao"), QStringLiteral("null")}};
            engine = std::make_shared<player::MpvEngine>(options);
            return engine;
        };
        platform.makeMediaSession = [] { return std::make_shared<media_session::FakeMediaSession>(); };
        platform.makeWakeLock = [] { return std::make_shared<power::FakeWakeLock>(); };
        f.extraOverrides.push_back(player::audioHandlerPlatformProvider.overrideWithValue(platform));
        f.extraOverrides.push_back(player::screenWakeLockProvider.overrideWithValue(
            std::shared_ptr<power::IWakeLock>(std::make_shared<power::FakeWakeLock>())));
        f.extraOverrides.push_back(sources::audioLanguagePreferenceProvider.overrideWithValue(std::nullopt));
        // The overrides are gathered before this call, and the container is first used after it.
        f.signIn(jellyfinServer(QStringLiteral("u1"), server.baseUrl(), QStringLiteral("TOKEN-1")));
        // Waiting for the handler makes the platform factories run; the check on the next line
        // proves that the engine came from ours.
        auto handler = awaitTask(f.container->future(player::audioHandlerProvider));
        QVERIFY(engine);
        // The callback is empty because only the subscription matters: it is held in f.kept while
        // the test reads the state.
        f.kept.push_back(f.container->listen(player::playerControllerProvider, [](const player::PlayerState &) {}));
        // Reads the state afresh on each call, so the QTRY macros see changes when they evaluate
        // the expression again.
        const auto state = [&f] { return f.container->read(player::playerControllerProvider); };

        // The route is pushed before the window exists, so the window opens on the detail page.
        f.router()->push(core::routes::detailOf(QStringLiteral("m1")), QVariant());
        f.harness = std::make_unique<ScreenHarness>(*f.container);
        QQmlComponent component(&f.harness->engine());
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/test/EndToEndWindow.qml")));
        std::unique_ptr<QObject> root(
            component.createWithInitialProperties({{QStringLiteral("router"), QVariant::fromValue(f.router().get())}}));
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Looks the item up anew each time, since pages come and go with the route and a stored
        // pointer could outlive its item. The result can be null, so waits test it before calling
        // isVisible.
        const auto find = [window](const QString &name) { return findItem(window->contentItem(), name); };

        // Return on the detail page's play button opens the player, which streams the movie.
        QTRY_VERIFY(find(QStringLiteral("playButton")) && find(QStringLiteral("playButton"))->isVisible());
        find(QStringLiteral("playButton"))->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/player/m1"));
        // A position beyond 1 s shows that time really advances, not just that the engine calls
        // itself playing.
        QTRY_VERIFY_WITH_TIMEOUT(engine->isPlaying() && engine->position() > 1s, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(colouredShare(window->grabWindow()) > 0.3, 10000);
        f.harness->screenshot(window, QStringLiteral("player-end-to-end"));
        QTRY_COMPARE(state().serverAudioTracks.size(), 2);

        // Space pauses.
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isPlaying(), 10000);
        QTRY_VERIFY(!state().isPlaying);

        // Right: 30 s on from where the state stands.
        const auto before = state().position;
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() >= before + 29s, 10000);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(engine->isPlaying(), 10000);

        // A: the next audio stream; S: the first subtitle stream.
        QTest::keyClick(window, Qt::Key_A);
        // This is the server's stream index, not a place in the list of audio tracks. The chosen
        // index is awaited first, then the track that is really selected.
        QTRY_COMPARE(state().selectedAudioStreamIndex, std::optional<qint64>(2));
        QTRY_VERIFY_WITH_TIMEOUT(state().selectedAudioTrack
                                     && state().selectedAudioTrack->language
                                         == std::optional<QString>(QStringLiteral("spa")),
                                 15000);
        // Beyond 30 s means that playback carried on from where it was after the switch and did
        // not start over.
        QTRY_VERIFY_WITH_TIMEOUT(engine->isPlaying() && engine->position() > 30s, 15000);
        // The player re-reads the file for the new audio track; the subtitles come once it has.
        const auto switched = engine->position();
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > switched + 1s, 15000);
        QTest::keyClick(window, Qt::Key_S);
        QTRY_COMPARE(state().selectedSubtitleStreamIndex, std::optional<qint64>(3));
        QTRY_VERIFY_WITH_TIMEOUT(state().selectedSubtitleTrack.has_value(), 15000);
        // The chosen subtitle is drawn over the picture: the cue already under way (it began
        // half a minute before) shows at once.
        QTRY_VERIFY_WITH_TIMEOUT(
            find(QStringLiteral("subtitleBox")) && find(QStringLiteral("subtitleBox"))->isVisible(), 10000);
        QCOMPARE(find(QStringLiteral("subtitleText"))->property("text").toString(),
                 QStringLiteral("Hola desde el clip"));
        f.harness->screenshot(window, QStringLiteral("player-subtitle"));

        // Escape stops, reports where playback was, and returns to the detail page.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), core::routes::detailOf(QStringLiteral("m1")), 15000);
        // Read once without retrying: the stop report must have arrived before the route changes
        // back. Exactly one is expected, so a duplicate report fails too.
        const auto stopped = server.requests("POST", QStringLiteral("/Sessions/Playing/Stopped"));
        QCOMPARE(stopped.size(), 1);
        const auto ticks = stopped.first().jsonBody().at("PositionTicks").get<qint64>();
        // In ticks, 300'000'000 is 30 s and 600'000'000 is 60 s: the report must lie after the
        // seek and before the end of the clip.
        QVERIFY2(ticks >= 300'000'000 && ticks < 600'000'000, qPrintable(QString::number(ticks)));
        QTRY_VERIFY(find(QStringLiteral("playButton")) && find(QStringLiteral("playButton"))->isVisible());
        // The window goes first, while the QML engine it was created in, which belongs to the
        // harness, still exists.
        root.reset();
        f.harness.reset();
    }
};

int main(int argc, char **argv)
{
    // Qt takes the graphics API only before the first Quick window is created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    // Must follow the application object, whose constructor sets the locale from the environment
    // on Unix. mpv needs the C numeric locale and refuses to create a player without it.
    velmo::test::useCNumericLocale();
    TestPlayerEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_player_end_to_end.moc"
