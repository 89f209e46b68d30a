// The media-session handler over a scripted engine on a fake clock: transitions, reports,
// recovery, episode changes and what it publishes to the media controls.
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "player_fixture.h"
#include "support/sources_fixture.h"

#include <QtTest>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::test;
using media::MediaItem;
using media_session::MediaAction;
using media_session::ProcessingState;
using player::PlayMediaOptions;
using player::VelmoAudioHandler;

namespace {

// Server address passed to playMedia; the expected artwork address is built from it as well.
const QString kBase = QStringLiteral("http://127.0.0.1:8096");

// Leaves the other options at their defaults, so a test using it varies the start position alone.
PlayMediaOptions startingAt(std::chrono::microseconds start)
{
    PlayMediaOptions options;
    options.startPosition = start;
    return options;
}

// Waits for the whole transition and reduces its result to success or failure. A test that has to
// act while the opening is still pending calls playMedia itself.
bool play(VelmoAudioHandler &handler, const QString &url, const MediaItem &item, PlayMediaOptions options = {})
{
    const auto played = awaitTask(handler.playMedia(url, item, kBase, settings::QualityProfile::direct, options));
    return played.has_value();
}

// Keeps the order of the controls, so comparing the list checks their sequence as well as their
// presence.
QList<MediaAction> actionsOf(const media_session::PlaybackState &state)
{
    QList<MediaAction> out;
    for (const auto &control : state.controls)
        out.append(control.action);
    return out;
}

player::EngineTrack audioTrack(const QString &id, std::optional<QString> language)
{
    return player::EngineTrack{id, language, language, QStringLiteral("audio"), std::nullopt};
}

} // namespace

// Each test builds its own fixture, so engine, store and clock state does not pass from one to the
// next. A slot whose name ends in _data supplies the rows for the slot of the same name, which
// then runs once per row.
class TestAudioHandler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Uses the real server registry in place of the scripted catalogue and switches the active
    // server under a living handler. The capabilities tell which catalogue the handler holds:
    // transcoding for the first server, directory browsing for the file share.
    void followsTheCatalogueOfTheActiveSource()
    {
        // Lends its engine and is not started; the container under test is the one in
        // SourcesFixture.
        PlayerFixture fakes;
        player::AudioHandlerPlatform platform;
        platform.makeEngine = [engine = fakes.engine](bool) -> std::shared_ptr<player::IMediaEngine> { return engine; };
        SourcesFixture f({}, {player::audioHandlerPlatformProvider.overrideWithValue(platform)});
        const auto jellyfin =
            jellyfinServer(QStringLiteral("ua"), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("token-aaaa"));
        const auto share = fileShareServer(sources::ServerType::sftp, QStringLiteral("nas"), 22, QStringLiteral("ana"),
                                           QStringLiteral("pass-1"));
        QVERIFY(awaitTask(f.registry()->addServer(jellyfin)));
        QVERIFY(awaitTask(f.registry()->addServer(share)));
        QVERIFY(awaitTask(f.active()->setActiveId(jellyfin.id)));

        const auto handler = awaitTask(f.c().future(player::audioHandlerProvider));
        // The catalogue arrives separately from the handler, so it may still be missing when the
        // future completes.
        QTRY_VERIFY(handler->repository() != nullptr);
        QVERIFY(handler->repository()->capabilities().supportsServerTranscoding);
        QVERIFY(handler->preferencesService() != nullptr);

        QVERIFY(awaitTask(f.active()->setActiveId(share.id)));
        // Same handler object as before: the switch has to replace its repository, not build a
        // second handler.
        QTRY_VERIFY(handler->repository()->capabilities().supportsDirectoryBrowsing);
        QVERIFY(!handler->repository()->capabilities().supportsServerTranscoding);
    }

    // Checks both ends of the engine's life: the stored hardware preference reaches the factory,
    // and destroying the container disposes the engine.
    void theCellOwnsTheEngineAndDisposesItWithItself()
    {
        PlayerFixture f;
        // Has to be stored before start(), because the flag is passed when the engine is made.
        awaitTask(f.store->setBool(QStringLiteral("hardware_acceleration"), false));
        std::optional<bool> askedHardware;
        // Replaced before start() too, since start() copies the platform into an override and
        // later changes would not reach the handler.
        f.platform.makeEngine = [&askedHardware,
                                 engine = f.engine](bool hardware) -> std::shared_ptr<player::IMediaEngine> {
            askedHardware = hardware;
            return engine;
        };
        f.start();
        QCOMPARE(askedHardware, std::optional<bool>(false));
        QVERIFY(!f.engine->disposed);
        // The fixture holds its own pointer to the engine, so the flag can still be read
        // afterwards, and it shows an explicit disposal rather than the last reference going away.
        f.container.reset();
        QVERIFY(f.engine->disposed);
    }

    // Follows one item through play, progress, pause and stop, checking at each stage the reports
    // to the catalogue, the published state and the wake lock. The stages build on each other: the
    // position set while playing is the one the stop report must carry.
    void playStartsReportsAndPublishes()
    {
        PlayerFixture f;
        auto handler = f.start();
        auto item = itemOf(QStringLiteral("m1"), QStringLiteral("Movie"), std::nullopt);
        item.productionYear = 2019;
        QVERIFY(play(*handler, QStringLiteral("http://127.0.0.1:1/a"), item));

        QCOMPARE(f.repository->reportsOf(QStringLiteral("start")).size(), 1);
        const auto now = handler->nowPlaying();
        QVERIFY(now);
        QCOMPARE(now->title, QStringLiteral("Unknown"));
        QCOMPARE(now->artist, std::optional<QString>(QStringLiteral("Korvel Velmo")));
        QCOMPARE(now->album, std::optional<QString>(QStringLiteral("2019")));
        QCOMPARE(now->artworkUrl,
                 std::optional<QString>(kBase + QStringLiteral("/Items/m1/Images/Primary?maxWidth=400")));
        // The media session must have received the same value that the handler gives out.
        QCOMPARE(f.session->nowPlaying.last(), now);

        const auto state = handler->playbackState();
        QVERIFY(state.playing);
        QCOMPARE(state.processingState, ProcessingState::ready);
        // The order matters beyond this check: the third control is the one that changes between
        // Pause and Play, and it is read by index below.
        QCOMPARE(actionsOf(state),
                 (QList<MediaAction>{MediaAction::skipToPrevious, MediaAction::rewind, MediaAction::pause,
                                     MediaAction::stop, MediaAction::fastForward, MediaAction::skipToNext}));
        QCOMPARE(state.controls[2].label, QStringLiteral("Pause"));
        QVERIFY(f.wakeLock->isEnabled());

        // One progress report at once, then one every 10 s with the engine's position.
        QCOMPARE(f.repository->reportsOf(QStringLiteral("progress")).size(), 1);
        // Set before the clock moves, so the report at 10 s carries it. Reports count 10,000,000
        // ticks to the second, so 7 s is 70,000,000.
        f.engine->emitPosition(7s);
        f.advance(10s);
        const auto progress = f.repository->reportsOf(QStringLiteral("progress"));
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress.last().ticks, qint64(70'000'000));
        QVERIFY(!progress.last().paused);

        // Paused: a final paused report, no more ticks, the lock released, the state kept.
        awaitTask(handler->pause());
        QCOMPARE(f.repository->reportsOf(QStringLiteral("progress")).last().paused, true);
        QVERIFY(!f.wakeLock->isEnabled());
        QVERIFY(!handler->playbackState().playing);
        QCOMPARE(handler->playbackState().processingState, ProcessingState::ready);
        QCOMPARE(handler->playbackState().controls[2].label, QStringLiteral("Play"));
        // Counts reports of every kind. At one per 10 s, the next 30 s would add three if the
        // timer were still running.
        const auto reportsWhilePaused = f.repository->reports.size();
        f.advance(30s);
        QCOMPARE(f.repository->reports.size(), reportsWhilePaused);

        awaitTask(handler->stop());
        const auto stopped = f.repository->reportsOf(QStringLiteral("stopped"));
        QCOMPARE(stopped.size(), 1);
        // Still 7 s: neither the pause nor the time spent paused has moved the position.
        QCOMPARE(stopped.first().ticks, qint64(70'000'000));
        QCOMPARE(handler->playbackState().processingState, ProcessingState::idle);
        QVERIFY(!handler->nowPlaying());
        QVERIFY(!handler->currentItem());
        // The address stays loaded, paused.
        QCOMPARE(f.engine->stops, 1);
        QVERIFY(f.engine->pauses >= 2);
    }

    // Artwork needs two things, a source able to serve it and a server address. The local file has
    // the capability but an empty base; the file share has an address but lacks the capability.
    void artworkOnlyForSourcesThatServeIt_data()
    {
        QTest::addColumn<bool>("jellyfin");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("artwork");
        QTest::newRow("jellyfin over http") << true << QStringLiteral("http://nas:8096") << true;
        QTest::newRow("jellyfin over https") << true << QStringLiteral("https://nas") << true;
        QTest::newRow("a local file") << true << QString() << false;
        QTest::newRow("a file share") << false << QStringLiteral("http://nas") << false;
    }

    void artworkOnlyForSourcesThatServeIt()
    {
        QFETCH(bool, jellyfin);
        QFETCH(QString, base);
        QFETCH(bool, artwork);
        PlayerFixture f;
        // Set before start(), so the handler receives the catalogue with these capabilities
        // already in place.
        f.repository->caps = jellyfin ? media::SourceCapabilities::jellyfin() : media::SourceCapabilities::fileShare();
        auto handler = f.start();
        QVERIFY(awaitTask(handler->playMedia(QStringLiteral("x"), itemOf(QStringLiteral("i")), base, std::nullopt)));
        QCOMPARE(handler->nowPlaying()->artworkUrl.has_value(), artwork);
    }

    // All rows ask for a start at 60 s and vary where the engine lands. The limit itself is
    // tolerated: 58,000 and 62,000 ms are off by exactly 2,000 and stay, while 62,100 is off by
    // 2,100 and is corrected.
    void seeksOnlyWhenTheEngineIsOffByMoreThanTwoSeconds_data()
    {
        QTest::addColumn<qint64>("landsAtMs");
        QTest::addColumn<bool>("seeks");
        QTest::newRow("at the start") << qint64(60'000) << false;
        QTest::newRow("2 s early") << qint64(58'000) << false;
        QTest::newRow("2 s late") << qint64(62'000) << false;
        QTest::newRow("at the beginning") << qint64(0) << true;
        QTest::newRow("2.1 s late") << qint64(62'100) << true;
    }

    void seeksOnlyWhenTheEngineIsOffByMoreThanTwoSeconds()
    {
        QFETCH(qint64, landsAtMs);
        QFETCH(bool, seeks);
        PlayerFixture f;
        // Makes the engine come up at this position whatever start was requested, which is what
        // the handler has to detect.
        f.engine->landAt = std::chrono::milliseconds(landsAtMs);
        auto handler = f.start();
        QVERIFY(play(*handler, QStringLiteral("u"), itemOf(QStringLiteral("m")), startingAt(60s)));
        QCOMPARE(f.engine->seeks.isEmpty(), !seeks);
        // The correction goes to the requested start and is not an offset from where the engine
        // landed.
        if (seeks)
            QCOMPARE(f.engine->seeks.first(), std::chrono::microseconds(60s));
    }

    // Landing at 0 when 30 s was asked for forces a corrective seek, and that seek does not
    // finish. The time limit has to end the play, or the handler would stay in transition.
    void aSeekThatHangsFailsThePlayAfterFiveSeconds()
    {
        PlayerFixture f;
        f.engine->landAt = 0s;
        f.engine->hangSeeks = true;
        auto handler = f.start();
        std::optional<Result<void>> outcome;
        // Started without waiting, because the clock must move while the play is pending. The
        // handler and the output go in as parameters, which the coroutine frame copies; captures
        // would die with the temporary lambda at the first suspension.
        [](VelmoAudioHandler *h, std::optional<Result<void>> *out) -> QCoro::Task<> {
            *out = co_await h->playMedia(QStringLiteral("u"), itemOf(QStringLiteral("m")), kBase, std::nullopt,
                                         startingAt(30s));
        }(handler.get(), &outcome);
        // Brackets the limit: nothing has been decided at 4.9 s, and by 5.1 s the play has ended.
        f.advance(4900ms, 100ms);
        QVERIFY(!outcome);
        f.advance(200ms, 100ms);
        QTRY_VERIFY(outcome);
        // The check above is on the optional, set once the coroutine is over; this one looks at
        // the Result inside it, which must be a failure.
        QVERIFY(!*outcome);
        QCOMPARE(handler->playbackState().processingState, ProcessingState::error);
        QVERIFY(handler->playbackState().errorMessage->startsWith(QStringLiteral("No se pudo cargar el video: ")));
        QVERIFY(!handler->isActive());
        QVERIFY(!f.wakeLock->isEnabled());
    }

    // The scripted failure repeats the whole address, key included, so the published message leaks
    // the key unless the handler strips it.
    void aFailedOpenPublishesTheErrorWithoutTheToken()
    {
        PlayerFixture f;
        f.engine->openFailure = [](const QString &address) -> std::optional<QString> {
            return QStringLiteral("Failed to open ") + address;
        };
        auto handler = f.start();
        const auto played =
            awaitTask(handler->playMedia(QStringLiteral("http://nas/Videos/1/stream?api_key=SECRETKEY123"),
                                         itemOf(QStringLiteral("m")), kBase, std::nullopt));
        QVERIFY(!played);
        const auto message = handler->playbackState().errorMessage.value_or(QString());
        // Requires the host to survive in the message, so dropping the address altogether would
        // not pass. The message is printed on failure.
        QVERIFY2(message.startsWith(QStringLiteral("No se pudo cargar el video: Failed to open http://nas/")),
                 qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("SECRETKEY123")));
        // An item that did not open is not reported as started.
        QCOMPARE(f.repository->reportsOf(QStringLiteral("start")).size(), 0);
    }

    // Attempt n waits 2n seconds and reopens the same address at the last known position; a sixth
    // failure ends playback. The position is emitted once, before the first failure, so the
    // handler has to carry 40 s through all five replays by itself.
    void recoveryReplaysAfterTwoFourSixEightAndTenSecondsThenGivesUp()
    {
        PlayerFixture f;
        auto handler = f.start();
        QVERIFY(play(*handler, QStringLiteral("http://127.0.0.1:1/s"), itemOf(QStringLiteral("m"))));
        f.engine->emitPosition(40s);

        for (int attempt = 1; attempt <= 5; ++attempt) {
            // Read before the failure, so that the replay shows up as exactly one more.
            const auto opens = f.engine->opened.size();
            f.engine->failAndUnload(QStringLiteral("Connection reset by peer"));
            QCOMPARE(handler->playbackState().processingState, ProcessingState::buffering);
            // Stops 100 ms short of the delay. For attempt 3 that is 5.9 s without a reopening,
            // and the next 100 ms must bring it.
            f.advance(std::chrono::seconds(2 * attempt) - 100ms, 100ms);
            QCOMPARE(f.engine->opened.size(), opens);
            f.advance(100ms, 100ms);
            QTRY_COMPARE(f.engine->opened.size(), opens + 1);
            QCOMPARE(f.engine->opened.last(), QStringLiteral("http://127.0.0.1:1/s"));
            QCOMPARE(f.engine->openStarts.last(), std::chrono::microseconds(40s));
            QCOMPARE(handler->retryCount(), attempt);
            // The next failure must hit an active playback, not a replay still opening. It then
            // follows at once, so the ten steady seconds that clear the retry count do not pass
            // between attempts.
            QTRY_VERIFY(handler->isActive());
        }
        const auto opens = f.engine->opened.size();
        f.engine->failAndUnload(QStringLiteral("Connection reset by peer"));
        // After the last attempt the state is idle rather than error, with the engine's message
        // kept for display.
        QTRY_COMPARE(handler->playbackState().processingState, ProcessingState::idle);
        QCOMPARE(handler->playbackState().errorMessage,
                 std::optional<QString>(QStringLiteral("Connection reset by peer")));
        // Twice the longest delay used above, so a sixth replay would have shown by now.
        f.advance(20s);
        QCOMPARE(f.engine->opened.size(), opens);
        // Each replay reported the previous attempt stopped where it was, never at 0.
        for (const auto &report : f.repository->reportsOf(QStringLiteral("stopped")))
            QCOMPARE(report.ticks, qint64(400'000'000));
    }

    // The retry count falls back to 0 after a steady stretch, so failures far apart do not add up
    // to the limit of five.
    void tenSecondsOfSteadyPlayingGiveFreshAttempts()
    {
        PlayerFixture f;
        auto handler = f.start();
        QVERIFY(play(*handler, QStringLiteral("u"), itemOf(QStringLiteral("m"))));
        f.engine->emitError(QStringLiteral("timeout"));
        // The delay of the first attempt, 2 s, after which the replay is under way.
        f.advance(2s);
        QTRY_COMPARE(handler->retryCount(), 1);
        QTRY_VERIFY(handler->isActive());
        // Starts once the handler is active again: the steady time is measured from the replay,
        // not from the error.
        f.advance(10s);
        QCOMPARE(handler->retryCount(), 0);
    }

    // A decoder failure would come back on each replay, so the handler reports it, stops and
    // leaves the retries unused.
    void aCodecErrorEndsPlaybackWithoutRetry()
    {
        PlayerFixture f;
        auto handler = f.start();
        QVERIFY(play(*handler, QStringLiteral("u"), itemOf(QStringLiteral("m"))));
        f.engine->emitPosition(12s);
        const auto opens = f.engine->opened.size();
        QList<media_session::PlaybackState> published;
        // The error state is passed through on the way to idle, so looking at the final state
        // would miss it. Connected after the play, the list holds what the failure published and
        // nothing from the opening.
        connect(handler.get(), &VelmoAudioHandler::playbackStateChanged, this,
                [&](const media_session::PlaybackState &s) { published.append(s); });
        f.engine->failAndUnload(QStringLiteral("decoder init failed"));
        QTRY_COMPARE(handler->playbackState().processingState, ProcessingState::idle);
        QVERIFY(std::any_of(published.begin(), published.end(), [](const auto &s) {
            return s.processingState == ProcessingState::error
                && s.errorMessage == QStringLiteral("Códec o formato no soportado: decoder init failed");
        }));
        // The first retry would come after 2 s, so 30 s leaves ample room for one to appear.
        f.advance(30s);
        QCOMPARE(f.engine->opened.size(), opens);
        // The stop report keeps the last position although the engine has forgotten it.
        QCOMPARE(f.engine->position(), 0us);
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).last().ticks, qint64(120'000'000));
    }

    // This failure is retried like a lost connection, after 2 s, but at 0 instead of the last
    // position, since going back to 25 s could fail the same way. The stop report still says 25 s,
    // or 250,000,000 ticks, so the viewer's place is not lost.
    void aSeekErrorRestartsFromTheBeginning()
    {
        PlayerFixture f;
        auto handler = f.start();
        QVERIFY(play(*handler, QStringLiteral("u"), itemOf(QStringLiteral("m"))));
        f.engine->emitPosition(25s);
        f.engine->failAndUnload(QStringLiteral("Seek failed: end of stream"));
        f.advance(2s);
        QTRY_COMPARE(f.engine->opened.size(), 2);
        QCOMPARE(f.engine->openStarts.last(), 0us);
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).last().ticks, qint64(250'000'000));
    }

    // Holding the engine's open keeps the first play in mid-transition. The second must be refused
    // at once, without waiting its turn and without disturbing the first.
    void aSecondPlayDuringATransitionIsRefused()
    {
        PlayerFixture f;
        f.engine->holdOpens = true;
        auto handler = f.start();
        std::optional<Result<void>> first;
        [](VelmoAudioHandler *h, std::optional<Result<void>> *out) -> QCoro::Task<> {
            *out = co_await h->playMedia(QStringLiteral("a"), itemOf(QStringLiteral("1")), kBase, std::nullopt);
        }(handler.get(), &first);
        // Waits until the first play has reached the engine, so the second surely meets a
        // transition in progress.
        QTRY_COMPARE(f.engine->opened.size(), 1);
        const auto second =
            awaitTask(handler->playMedia(QStringLiteral("b"), itemOf(QStringLiteral("2")), kBase, std::nullopt));
        QVERIFY(!second);
        QCOMPARE(second.error().message(), QStringLiteral("A playback transition is already in progress."));
        f.engine->releaseOpens();
        QTRY_VERIFY(first);
        QVERIFY(*first);
        // The refused item has left no trace: the first one is current once its opening completes.
        QCOMPARE(handler->currentItem()->id, QStringLiteral("1"));
    }

    // A stop cannot cancel an open that the engine is still working on, so the transition has to
    // notice it afterwards and undo what it opened.
    void aStopDuringATransitionMakesItGiveUp()
    {
        PlayerFixture f;
        f.engine->holdOpens = true;
        auto handler = f.start();
        std::optional<Result<void>> outcome;
        [](VelmoAudioHandler *h, std::optional<Result<void>> *out) -> QCoro::Task<> {
            *out = co_await h->playMedia(QStringLiteral("a"), itemOf(QStringLiteral("1")), kBase, std::nullopt);
        }(handler.get(), &outcome);
        QTRY_COMPARE(f.engine->opened.size(), 1);
        awaitTask(handler->stop());
        // Read after the stop itself, so the one extra stop counted below comes from the
        // transition giving up.
        const int stopsBefore = f.engine->stops;
        f.engine->releaseOpens();
        QTRY_VERIFY(outcome);
        // Giving up on request counts as success: the caller gets no error for a play that was
        // stopped on purpose.
        QVERIFY(*outcome);
        QCOMPARE(f.engine->stops, stopsBefore + 1);
        QVERIFY(!handler->isActive());
        QVERIFY(!handler->nowPlaying());
        // The start report belongs to the end of the transition, which this play did not reach.
        QCOMPARE(f.repository->reportsOf(QStringLiteral("start")).size(), 0);
    }

    // With an offline server id in the options, progress goes to the local store under that id and
    // the item's, and the catalogue gets no report, even though one is available.
    void aDownloadedFileKeepsItsPositionsLocally()
    {
        PlayerFixture f;
        auto handler = f.start();
        PlayMediaOptions options;
        options.offlineServerId = QStringLiteral("srv");
        options.offlineTotalTicks = 9'000'000'000;
        QVERIFY(awaitTask(handler->playMedia(QStringLiteral("/downloads/m.mkv"), itemOf(QStringLiteral("m")), QString(),
                                             std::nullopt, options)));
        f.engine->emitPosition(33s);
        awaitTask(handler->stop());
        QVERIFY(f.repository->reports.isEmpty());
        // A second repository over the same store, so the position must have been written there
        // and not just kept inside the handler.
        const auto local = catalog::LocalPlaybackProgressRepository(f.store, f.clock)
                               .getProgress(QStringLiteral("srv"), QStringLiteral("m"));
        QVERIFY(local);
        // 33 s at 10,000,000 ticks to the second. The total is the value from the options, 900 s,
        // and is stored as given.
        QCOMPARE(local->positionTicks, qint64(330'000'000));
        QCOMPARE(local->totalTicks, qint64(9'000'000'000));
    }

    // The playlist decides what comes next, both for a skip and for an item that ends. Stepping
    // back from the first entry does nothing, and running past the last ends playback and clears
    // the list.
    void episodePlaylistMovesInItsOrder()
    {
        PlayerFixture f;
        auto handler = f.start();
        const QList<MediaItem> playlist{itemOf(QStringLiteral("e1"), QStringLiteral("Episode")),
                                        itemOf(QStringLiteral("e2"), QStringLiteral("Episode")),
                                        itemOf(QStringLiteral("e3"), QStringLiteral("Episode"))};
        handler->setEpisodePlaylist(playlist);
        QVERIFY(play(*handler, QStringLiteral("u1"), playlist[0]));

        // Still one opening: at the first entry there is nothing before it, and the current item
        // is not restarted either.
        awaitTask(handler->skipToPrevious());
        QCOMPARE(f.engine->opened.size(), 1);

        awaitTask(handler->skipToNext());
        // The address of the first item came from the test; the one for e2 has to be asked of the
        // catalogue.
        QCOMPARE(f.repository->streamUrlRequests, QStringList{QStringLiteral("e2")});
        QCOMPARE(handler->currentItem()->id, QStringLiteral("e2"));
        QCOMPARE(f.engine->openStarts.last(), 0us);

        // An item that ends moves on just as a skip does. The move runs on after the signal, hence
        // the waiting check.
        f.engine->emitCompleted();
        QTRY_COMPARE(handler->currentItem()->id, QStringLiteral("e3"));

        // The end of the last item ends playback.
        f.engine->emitCompleted();
        QTRY_COMPARE(handler->playbackState().processingState, ProcessingState::idle);
        QVERIFY(!handler->episodePlaylist());
    }

    // An item that is not in the list has no neighbour, so a skip must leave it playing rather
    // than jump to the first entry.
    void anItemOutsideThePlaylistDoesNotMove()
    {
        PlayerFixture f;
        auto handler = f.start();
        handler->setEpisodePlaylist(QList<MediaItem>{itemOf(QStringLiteral("e1")), itemOf(QStringLiteral("e2"))});
        QVERIFY(play(*handler, QStringLiteral("u"), itemOf(QStringLiteral("other"))));
        awaitTask(handler->skipToNext());
        QCOMPARE(f.engine->opened.size(), 1);
        QCOMPARE(handler->currentItem()->id, QStringLiteral("other"));
    }

    // Without a list the handler asks the catalogue for the episode after the current one. The
    // script answers for s1e1 alone, so s1e2 becomes the end of the series.
    void withoutAPlaylistTheCatalogueGivesTheNextEpisode()
    {
        PlayerFixture f;
        auto episode = itemOf(QStringLiteral("s1e1"), QStringLiteral("Episode"));
        episode.seriesId = QStringLiteral("series");
        auto next = itemOf(QStringLiteral("s1e2"), QStringLiteral("Episode"));
        next.seriesId = QStringLiteral("series");
        f.repository->nextEpisode = [next](const MediaItem &current) -> std::optional<MediaItem> {
            return current.id == QStringLiteral("s1e1") ? std::optional<MediaItem>(next) : std::nullopt;
        };
        auto handler = f.start();
        QVERIFY(play(*handler, QStringLiteral("u"), episode));
        f.engine->emitCompleted();
        QTRY_COMPARE(handler->currentItem()->id, QStringLiteral("s1e2"));

        // No next episode: asking for the next one changes nothing.
        const auto opens = f.engine->opened.size();
        awaitTask(handler->skipToNext());
        QCOMPARE(f.engine->opened.size(), opens);
        // A skip with nowhere to go keeps the current episode playing, unlike an episode that ends
        // with nothing after it.
        QVERIFY(handler->isActive());
    }

    // An item that ends with nothing to play after it (a movie, the last episode, a catalogue
    // that cannot say) stops playback as a stop does: the stop report carries the final position,
    // the state is idle, the media controls show nothing, and the end is told.
    void theEndWithNothingNextStopsPlayback_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("catalogueFails");
        QTest::addColumn<bool>("withPlaylist");
        QTest::newRow("a movie") << QStringLiteral("Movie") << false << false;
        QTest::newRow("the last episode") << QStringLiteral("Episode") << false << false;
        QTest::newRow("the catalogue cannot say") << QStringLiteral("Episode") << true << false;
        QTest::newRow("the last of a playlist") << QStringLiteral("Episode") << false << true;
    }

    void theEndWithNothingNextStopsPlayback()
    {
        QFETCH(QString, type);
        QFETCH(bool, catalogueFails);
        QFETCH(bool, withPlaylist);
        PlayerFixture f;
        auto item = itemOf(QStringLiteral("last"), type);
        // The series id goes to episodes alone; a movie has no series to continue.
        if (type == QLatin1String("Episode"))
            item.seriesId = QStringLiteral("series");
        // Either the lookup fails or it answers that nothing follows. Both must lead to the same
        // stop, and the exception must not leave the handler buffering.
        f.repository->nextEpisode = [catalogueFails](const MediaItem &) -> std::optional<MediaItem> {
            if (catalogueFails)
                throw Error(QStringLiteral("Server unreachable"));
            return std::nullopt;
        };
        auto handler = f.start();
        // The item is placed last, with another before it, so the list is found and used but has
        // nothing left to offer.
        if (withPlaylist)
            handler->setEpisodePlaylist(QList<MediaItem>{itemOf(QStringLiteral("first"), type), item});
        // In place before the play, so that an end announced early would be counted too.
        QSignalSpy finished(handler.get(), &VelmoAudioHandler::playbackFinished);
        QVERIFY(play(*handler, QStringLiteral("u"), item));
        // The position comes first because it is what the stop report must carry: 2399 s is
        // 23,990,000,000 ticks. The engine is then already not playing when the end arrives, and
        // the handler must still treat it as the end of an active item.
        f.engine->emitPosition(2399s);
        f.engine->setPlaying(false);
        f.engine->emitCompleted();

        QTRY_COMPARE(finished.size(), 1);
        const auto stopped = f.repository->reportsOf(QStringLiteral("stopped"));
        // One report exactly: reaching the end and stopping must not each send their own.
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(stopped.first().ticks, qint64(23'990'000'000));
        QVERIFY(!handler->isActive());
        QCOMPARE(handler->playbackState().processingState, ProcessingState::idle);
        QVERIFY(!handler->playbackState().playing);
        QVERIFY(!handler->nowPlaying());
        // The session has to be told explicitly that nothing is playing, or the system controls
        // would go on showing the finished item.
        QVERIFY(!f.session->nowPlaying.last());
        QCOMPARE(f.session->states.last().processingState, ProcessingState::idle);
    }

    // Opened within its last seconds, an item can end before the handler has finished opening
    // it: that end still ends playback once the opening is over.
    void anEndWhileOpeningIsHandledAfterIt()
    {
        PlayerFixture f;
        auto handler = f.start();
        QSignalSpy finished(handler.get(), &VelmoAudioHandler::playbackFinished);
        f.engine->holdOpens = true;
        // The task is kept and not awaited, because the end has to be emitted while the opening is
        // held.
        auto playing = handler->playMedia(QStringLiteral("u"), itemOf(QStringLiteral("m")), kBase,
                                          settings::QualityProfile::direct, {.startPosition = 2399s});
        // The engine must have received the open first; otherwise the end would come before there
        // was anything to end.
        QTRY_COMPARE(f.engine->opened.size(), 1);
        f.engine->emitCompleted(); // while the handler is still opening it
        f.engine->releaseOpens();
        QVERIFY(awaitTask(std::move(playing)));
        // The end was emitted once, before the opening was over, so it must have been remembered
        // and not dropped.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(handler->playbackState().processingState, ProcessingState::idle);
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).size(), 1);
    }

    // With no catalogue to ask and no playlist, the handler cannot tell whether something follows,
    // so it stays in buffering and does not declare the end.
    void theEndWithoutARepositoryKeepsBuffering()
    {
        PlayerFixture f;
        auto handler = f.start();
        // Removed after start(), which waits for the catalogue to reach the handler and would
        // otherwise put it in place.
        handler->setRepository(nullptr);
        QVERIFY(play(*handler, QStringLiteral("u"), itemOf(QStringLiteral("m"))));
        f.engine->emitCompleted();
        QVERIFY(handler->playbackState().playing);
        QCOMPARE(handler->playbackState().processingState, ProcessingState::buffering);
    }

    // The remembered choice is applied twice: to the catalogue's streams when the address is
    // requested, and to the engine's tracks once they are known. The two number their entries
    // separately, so the language and place are matched anew in each.
    void theNextEpisodeGetsTheSeriesAudioLanguage()
    {
        PlayerFixture f;
        // The key ends in the series id, here also "series". The value holds a language and a
        // place among the streams of that language, counted from 0.
        awaitTask(f.store->setString(QStringLiteral("pref_audio_lang_series_series"), QStringLiteral("fr:1")));
        auto first = itemOf(QStringLiteral("e1"), QStringLiteral("Episode"));
        first.seriesId = QStringLiteral("series");
        // A copy with another id, so it keeps the series id and shares the stored preference.
        auto second = first.with(&MediaItem::id, QStringLiteral("e2"));
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            media::MediaSource source;
            source.id = QStringLiteral("src");
            // The video stream has index 0, so the indexes do not start with the audio. French
            // sits at 2 and 3, and place 1 among those two is index 3.
            source.mediaStreams =
                QList<media::MediaStream>{streamOf(0, QStringLiteral("Video"), std::nullopt),
                                          streamOf(1, QStringLiteral("Audio"), QStringLiteral("eng")),
                                          streamOf(2, QStringLiteral("Audio"), QStringLiteral("fre")),
                                          streamOf(3, QStringLiteral("Audio"), QStringLiteral("fre"))};
            return media::PlaybackInfo{{source}, std::nullopt, std::nullopt};
        };
        auto handler = f.start();
        handler->setEpisodePlaylist(QList<MediaItem>{first, second});
        QVERIFY(play(*handler, QStringLiteral("u"), first));
        awaitTask(handler->skipToNext());
        // "fr" matches "fre" loosely; place 1 is the second French stream.
        QCOMPARE(f.repository->streamUrlAudioIndexes.last(), std::optional<qint64>(3));

        // Track lists without audio only count; the first with a match decides.
        f.engine->emitTracks({});
        // An empty list makes no choice and does not end the search either.
        QVERIFY(f.engine->audioChoices.isEmpty());
        // The engine's own ids are strings. Its French tracks are "2" and "3", so place 1 selects
        // "3".
        f.engine->emitTracks({{audioTrack(QStringLiteral("1"), QStringLiteral("eng")),
                               audioTrack(QStringLiteral("2"), QStringLiteral("fre")),
                               audioTrack(QStringLiteral("3"), QStringLiteral("fre"))},
                              {}});
        QTRY_COMPARE(f.engine->audioChoices.size(), 1);
        QCOMPARE(f.engine->audioChoices.first().id, QStringLiteral("3"));
        // A later list with another French track must not cause a second choice, which could
        // override one made by the user in the meantime.
        f.engine->emitTracks({{audioTrack(QStringLiteral("1"), QStringLiteral("fre"))}, {}});
        QCoreApplication::processEvents();
        QCOMPARE(f.engine->audioChoices.size(), 1);
    }

    // The search for a remembered language is limited to six track lists. A match in the seventh
    // comes too late, so the audio does not change long after playback began.
    void aRememberedLanguageWithoutMatchGivesUpAfterSixUpdates()
    {
        PlayerFixture f;
        // A language with no place after it; the value may be stored in this shorter form.
        awaitTask(f.store->setString(QStringLiteral("pref_audio_lang_series_s"), QStringLiteral("jpn")));
        auto first = itemOf(QStringLiteral("e1"), QStringLiteral("Episode"));
        first.seriesId = QStringLiteral("s");
        auto handler = f.start();
        handler->setEpisodePlaylist(QList<MediaItem>{first, first.with(&MediaItem::id, QStringLiteral("e2"))});
        QVERIFY(play(*handler, QStringLiteral("u"), first));
        awaitTask(handler->skipToNext());
        const player::EngineTracks english{{audioTrack(QStringLiteral("1"), QStringLiteral("eng"))}, {}};
        for (int i = 0; i < 6; ++i)
            f.engine->emitTracks(english);
        // Given up: a Japanese track arriving now is not chosen.
        f.engine->emitTracks({{audioTrack(QStringLiteral("2"), QStringLiteral("jpn"))}, {}});
        // Gives pending work a chance to run, so that an empty list of choices means none was
        // made, not that one is still on its way.
        QCoreApplication::processEvents();
        QVERIFY(f.engine->audioChoices.isEmpty());
    }

    // Takes the handler through each kind of request from the audio session: ducking sets the
    // volume to 50, while an interruption or a noisy output pauses the engine.
    void theAudioSessionInterruptsAndDucks()
    {
        PlayerFixture f;
        auto handler = f.start();
        QVERIFY(play(*handler, QStringLiteral("u"), itemOf(QStringLiteral("m"))));
        QCOMPARE(f.audioSession->configureCalls, 1);
        f.audioSession->raiseInterruption(media_session::InterruptionKind::duck, true);
        QTRY_COMPARE(f.engine->volume(), 50.0);
        f.audioSession->raiseInterruption(media_session::InterruptionKind::pause, true);
        QTRY_VERIFY(!f.engine->isPlaying());

        // Play asks for the session first; refused, the engine stays paused.
        f.audioSession->grantActivation = false;
        awaitTask(handler->play());
        QVERIFY(!f.engine->isPlaying());
        // The same call now succeeds, which shows that the refusal was what kept the engine
        // paused. It also gets the engine playing again for the noisy output that follows.
        f.audioSession->grantActivation = true;
        awaitTask(handler->play());
        QVERIFY(f.engine->isPlaying());
        f.audioSession->raiseBecomingNoisy();
        QTRY_VERIFY(!f.engine->isPlaying());
    }

    // The factory returns null, so the handler has no session to publish to. Its own state must be
    // kept up all the same, and the fixture's fake session, handed to nobody, stays empty.
    void runsWithoutSystemMediaControls()
    {
        PlayerFixture f;
        auto handler = f.start(false);
        QVERIFY(play(*handler, QStringLiteral("u"), itemOf(QStringLiteral("m"))));
        QVERIFY(handler->playbackState().playing);
        QVERIFY(f.session->states.isEmpty());
    }
};

// Runs with a QCoreApplication and no GUI, so these tests need no display; the event loop they
// depend on is still there.
QTEST_GUILESS_MAIN(TestAudioHandler)
#include "test_audio_handler.moc"
