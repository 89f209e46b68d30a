// The download controls of an item's detail page in the whole app, over the real download queue
// and the fake media server: the download button moving live with its quality prompt, and the
// smart-download button with its dialog. Set VELMO_SCREENSHOT_DIR to keep the pictures.
#include "app/core/catalog/local_playback_progress_repository.h"
#include "app/core/downloads/smart_download_repository.h"
#include "app/features/downloads/presentation/controls/smart_download_button_model.h"
#include "app/features/downloads/presentation/providers/download_environment_providers.h"
#include "app/features/downloads/presentation/providers/download_providers.h"
#include "app/root/downloads_bindings.h"
#include "features/library/screens/library_screens_fixture.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyleHints>

using namespace velmo;
using namespace velmo::test;
using Json = FakeLibrary::Json;
using media::DownloadStatus;
using media::SmartDownloadRule;
using settings::QualityProfile;

// The count and the preset of a stored rule.
using SavedRule = std::optional<std::pair<int, int>>;

// QtTest's addColumn and QFETCH work only with types known to the meta-type system, so both types
// of the data table are declared here, outside any namespace as the macro needs. The alias matters
// too: written out, the comma inside std::pair<int, int> would split the macro's argument in two.
// QList<SmartDownloadRule> needs no line of its own, as Qt derives it from its element.
Q_DECLARE_METATYPE(media::SmartDownloadRule)
Q_DECLARE_METATYPE(SavedRule)

namespace {

// Delivers one press and one release straight to the window. sendEvent returns after the handlers
// have run, so a focus move caused by Tab can be read on the next line, while anything animated or
// asynchronous still has to be waited for.
void sendKey(QQuickWindow *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Tab and Space carry the text a keyboard would send with them; other keys, Return and the
    // arrows among them, go out with an empty text and are told apart by their key code.
    const QString text = key == Qt::Key_Tab ? QStringLiteral("\t")
        : key == Qt::Key_Space              ? QStringLiteral(" ")
                                            : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QGuiApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QGuiApplication::sendEvent(window, &release);
}

// A click as click() makes it, a while after the one before: two clicks on one spot in a row are
// no double click.
void tap(QQuickWindow *window, QQuickItem *item)
{
    // Stops before the null or hidden item is used below. The macro returns from this helper
    // alone: the test is marked as failed, but its caller runs on to the next statement.
    QVERIFY2(item && item->isVisible(), "no such item on screen");
    // The event takes window coordinates, so the middle of the item is mapped out of the item's
    // own system, wherever it lies in the page or in a popup.
    const auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    // The last argument is the delay before the click. With a double-click interval of 400 ms it
    // is 450 ms, so a second tap on the same button counts as a new single click.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre,
                      QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
}

// No focused item gives an empty name, so a retried comparison keeps waiting while the focus is
// between two items instead of reading through null.
QString nameOf(QQuickItem *item)
{
    return item ? item->objectName() : QString();
}

// The whole app signed in to the fake media server, whose library holds a movie "m1" of 3000 bytes
// and a series "s1", with the real download queue bound as start-up binds it (the item the player
// has loaded is none).
struct ControlsFixture : LibraryScreensFixture {
    // The size the library states for "m1" and the length of the body the tests serve for it. The
    // expected texts follow from it: 3000 / 1024 is the "2.9 KB" of the prompt, and 1000 of 3000
    // bytes is the 33% of the button. Change it and those have to change too.
    static constexpr qsizetype kMovieSize = 3000;

    // Prepares data and overrides without starting the app. A test can therefore still add routes,
    // rules or library changes between building the fixture and calling start().
    ControlsFixture()
    {
        Json movie = FakeLibrary::movieJson(QStringLiteral("m1"), QStringLiteral("Night Train"), 2019);
        // One media source with a stated size, from which the prompt takes the size it shows
        // beside the original file.
        movie["MediaSources"] = Json::array({Json{{"Id", "m1"}, {"Size", kMovieSize}, {"Container", "mp4"}}});
        Json other = FakeLibrary::movieJson(QStringLiteral("m0"), QStringLiteral("Day Train"), 2018);
        // The order inside the film library counts: "m0" is the second item, and the dialog naming
        // test reaches it as items[1].
        library.libraries = {
            {QStringLiteral("lib-films"), QStringLiteral("Films"), QStringLiteral("movies"), {movie, other}},
            {QStringLiteral("lib-shows"),
             QStringLiteral("Shows"),
             QStringLiteral("tvshows"),
             {FakeLibrary::seriesJson(QStringLiteral("s1"), QStringLiteral("Harbour Lights"))}}};
        extraOverrides = {
            downloads::downloadRecordsFromQueue(),
            downloads::downloadProtectedItemProvider.overrideWithValue([] { return std::optional<QString>(); }),
            downloadControlsBinding()};
    }

    // Opens the page of `itemId` over the home screen and waits for it.
    QQuickItem *openDetail(const QString &itemId)
    {
        // A push keeps the page beneath alive, so a later pop() returns to it. The location
        // changes before the page has settled, hence two waits: first for the route, then for the
        // router host to be no longer busy. A timeout in either gives nullptr, which callers check
        // before using the page.
        container->read(core::routerProvider)->push(QStringLiteral("/detail/") + itemId);
        if (!QTest::qWaitFor([&] { return location() == QStringLiteral("/detail/") + itemId; }))
            return nullptr;
        if (!QTest::qWaitFor([&] { return !item(QStringLiteral("routerHost"))->property("busy").toBool(); }))
            return nullptr;
        return topScreen();
    }

    std::shared_ptr<downloads::DownloadsController> controller()
    {
        // The app's own controller, for starting a download without going through a page. Records
        // read through records() come from the same provider, so they show what it did.
        return container->read(downloads::downloadsControllerProvider.notifier());
    }
    QList<media::DownloadItem> records()
    {
        // A provider still loading or failed has no value and gives an empty list here, the same
        // as a queue with no downloads.
        return container->read(downloads::downloadsControllerProvider)
            .valueOrNone()
            .value_or(QList<media::DownloadItem>());
    }
    std::optional<media::DownloadItem> recordOf(const QString &itemId, QualityProfile preset = QualityProfile::direct)
    {
        // The id is built from source, item and preset together, so a download of the same film at
        // another preset is not found. The result is a copy from the moment of the call; to follow
        // a running download, call this again, as the retried checks do.
        const QString id = media::downloadId(source.id, itemId, preset);
        for (const auto &record : records()) {
            if (record.id == id)
                return record;
        }
        return std::nullopt;
    }
    QList<SmartDownloadRule> storedRules() const
    {
        // Reads through a fresh repository over the shared store, so a test sees what was really
        // saved and not what a button or dialog still holds. A read without a result counts as no
        // rules.
        return downloads::SmartDownloadRepository(store).getRules().value_or(QList<SmartDownloadRule>());
    }
    void storeRules(const QList<SmartDownloadRule> &rules)
    {
        // Each save is awaited, so the rules are in the store when this returns and the app finds
        // them when it starts afterwards.
        auto repository = std::make_shared<downloads::SmartDownloadRepository>(store);
        for (const auto &rule : rules)
            QVERIFY(awaitTask(repository->save(rule)));
    }
    // A rule of the series "s1"; without a server id, of the active source.
    static SmartDownloadRule rule(int count, QualityProfile preset, const QString &userId = QStringLiteral("u1"),
                                  const QString &serverId = {})
    {
        // Filled by position: server, user, series, series name, count, quality. The server id may
        // stay empty because this function is static and the source id belongs to a fixture
        // object; smartDownloads() fills it in before storing.
        return {serverId, userId, QStringLiteral("s1"), QStringLiteral("Harbour Lights"), count, preset};
    }
    void screenshot(const QString &name) { harness->screenshot(window, name); }
    // A dialog of the page on top (popups are no items of the window).
    QObject *popup(const QString &name) const
    {
        // Searches the object tree of the top page, so it finds a dialog only while the page that
        // owns it is on top. The result is a plain QObject, and its state is read through
        // properties: "opened" turns true when the opening transition has ended, "visible" turns
        // false when the closing one has.
        auto *page = topScreen();
        return page ? page->findChild<QObject *>(name) : nullptr;
    }
};

} // namespace

// Tests that need the app build their own ControlsFixture, so queue, store and server start afresh
// in each. What they share is the accessibility switch, which is global to the process: a test
// that changes it has to put it back.
class TestDownloadControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        prepareScreenTests();
        // Switched on before the first scene is built, since the tests identify buttons and rows
        // by the names that assistive tools would read.
        QAccessible::setActive(true);
    }

    // A movie's button follows its download live: download, the prompt with the original file's
    // size, queued behind another transfer, downloading with its ring and phase, paused by a
    // press, retried, and downloaded; queued and downloaded open the downloads page.
    void theButtonFollowsTheDownload()
    {
        ControlsFixture f;
        DownloadServing held;
        // Both answers stop after 1000 bytes until the server is told to go on. This freezes the
        // queue at known points, so the queued and downloading states can be checked without
        // racing the transfer.
        held.pauseAfter = 1000;
        f.server.serveDownload(QStringLiteral("/Videos/m0/stream"), QByteArray(2000, 'o'), held);
        f.server.serveDownload(QStringLiteral("/Videos/m1/stream"), QByteArray(ControlsFixture::kMovieSize, 'm'), held);
        f.start();
        // Another film goes first, started through the controller, to occupy the queue before the
        // page of "m1" is opened.
        QVERIFY(awaitTask(f.controller()->startDownload(
            media::MediaItem::fromJson(*f.library.item(QStringLiteral("m0"))), QualityProfile::direct)));
        // Waits until the first transfer really hangs at the server. Without this, "m1" might not
        // find the queue taken and could skip the queued state.
        QTRY_COMPARE(f.server.pausedCount(), 1);

        auto *page = f.openDetail(QStringLiteral("m1"));
        QVERIFY(page);
        QQuickItem *button = nullptr;
        // The button shows up some time after the page does, so the lookup is repeated and
        // assigned within the retried condition. The null check comes first, which keeps
        // isVisible() from being called on nothing.
        QTRY_VERIFY((button = f.inside(page, QStringLiteral("downloadButton"))) && button->isVisible());
        QCOMPARE(accessibleName(button), QStringLiteral("Download"));
        QVERIFY(button->height() >= 48);
        f.screenshot(QStringLiteral("download_button_none"));

        tap(f.window, button);
        auto *prompt = f.popup(QStringLiteral("downloadQualityPrompt"));
        QVERIFY(prompt);
        // Waits for the end of the opening transition, so that the taps further down meet rows at
        // their final place.
        QTRY_VERIFY(prompt->property("opened").toBool());
        QCOMPARE(prompt->property("title").toString(), QStringLiteral("Download quality"));
        QTRY_COMPARE(nameOf(f.focused()), QStringLiteral("qualityRow_0"));
        // 3000 bytes divided by 1024 is 2.93, shown as 2.9 KB. The name joins the title of the row
        // and its explanation.
        QCOMPARE(accessibleName(f.focused()),
                 QStringLiteral("Original file · 2.9 KB, As the server keeps it, without conversion"));
        QStringList rows;
        for (int row = 1; row < 6; ++row)
            rows.append(accessibleName(f.item(QStringLiteral("qualityRow_%1").arg(row))));
        QCOMPARE(rows,
                 (QStringList{QStringLiteral("High (1080p - 20 Mbps)"), QStringLiteral("Medium (720p - 10 Mbps)"),
                              QStringLiteral("Low (480p - 3 Mbps)"), QStringLiteral("Very Low (360p - 1.5 Mbps)"),
                              QStringLiteral("Minimal (240p - 600 Kbps)")}));
        // With rows 0 to 5 checked above, the absence of a seventh row fixes the length of the
        // list at six.
        QVERIFY(!f.item(QStringLiteral("qualityRow_6")));
        f.screenshot(QStringLiteral("download_quality_prompt"));

        // The original file: queued while the other download runs.
        tap(f.window, f.item(QStringLiteral("qualityRow_0")));
        QTRY_VERIFY(!prompt->property("visible").toBool());
        QTRY_COMPARE(accessibleName(button), QStringLiteral("Queued"));
        // The film has its record at once, though no byte of it can arrive while "m0" holds the
        // queue.
        QCOMPARE(f.recordOf(QStringLiteral("m1"))->status, DownloadStatus::pending);
        f.screenshot(QStringLiteral("download_button_queued"));
        tap(f.window, button);
        QTRY_COMPARE(f.location(), QStringLiteral("/downloads"));
        // Back to the same page object: `page` and `button` are used further on, which works
        // because the downloads page was pushed over it.
        f.container->read(core::routerProvider)->pop();
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/m1"));
        // The location is already right while the transition still runs; input waits until it has
        // ended.
        QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());

        // The other one ends; this one runs, held after 1000 of its 3000 bytes.
        f.server.resumePaused();
        // "m0" gets its remaining 1000 bytes and ends, then "m1" starts and is held by the same
        // setting. The count is one again, but for the other film, which the status check that
        // follows confirms.
        QTRY_COMPARE(f.server.pausedCount(), 1);
        QTRY_COMPARE(f.recordOf(QStringLiteral("m1"))->status, DownloadStatus::downloading);
        auto *ring = f.inside(page, QStringLiteral("downloadProgress"));
        auto *phase = f.inside(page, QStringLiteral("downloadActivity"));
        QTRY_VERIFY(ring->isVisible() && phase->isVisible());
        QTRY_VERIFY(ring->property("determinate").toBool());
        // 1000 of 3000 bytes is 0.333, so 0.3 is passed once the held part has been counted, with
        // some room for rounding.
        QTRY_VERIFY(ring->property("progress").toDouble() > 0.3);
        QVERIFY(!f.inside(page, QStringLiteral("activityBytes"))->isVisible());
        // Which phase is shown at this moment depends on timing, and a measured rate differs from
        // run to run. The check therefore accepts any of the fixed texts or the beginning of the
        // one with a rate.
        const QStringList phases{QStringLiteral("Preparing…"), QStringLiteral("Waiting for the server…"),
                                 QStringLiteral("Waiting for data…"), QStringLiteral("Receiving…")};
        const QString phaseText = phase->property("text").toString();
        QVERIFY2(phases.contains(phaseText) || phaseText.startsWith(QStringLiteral("Receiving at ")),
                 qPrintable(phaseText));
        // Named by the phase and the share received: 1000 of 3000 bytes.
        QTRY_COMPARE(accessibleName(button), phase->property("text").toString() + QStringLiteral(", 33%"));
        f.screenshot(QStringLiteral("download_button_downloading"));

        // A press pauses it; retrying asks again and resumes it from its partial file.
        tap(f.window, button);
        QTRY_COMPARE(f.recordOf(QStringLiteral("m1"))->status, DownloadStatus::paused);
        QTRY_COMPARE(accessibleName(button), QStringLiteral("Retry download"));
        f.screenshot(QStringLiteral("download_button_retry"));
        // Serves the same path with default settings and no pause point, so the second attempt can
        // run to its end.
        DownloadServing whole;
        f.server.serveDownload(QStringLiteral("/Videos/m1/stream"), QByteArray(ControlsFixture::kMovieSize, 'm'),
                               whole);
        tap(f.window, button);
        // The dialog object from the first question is used again: closing hides it and does not
        // destroy it.
        QTRY_VERIFY(prompt->property("opened").toBool());
        tap(f.window, f.item(QStringLiteral("qualityRow_0")));
        QTRY_VERIFY(!prompt->property("visible").toBool());
        QTRY_COMPARE(accessibleName(button), QStringLiteral("Downloaded"));
        const auto done = f.recordOf(QStringLiteral("m1"));
        QCOMPARE(done->status, DownloadStatus::completed);
        // The part received before the pause is counted once: 3000 in all, not 1000 more.
        QCOMPARE(done->downloadedBytes, ControlsFixture::kMovieSize);
        // Retrying at the same preset yields the same id, so the record is continued: one for "m0"
        // and one for "m1", not three.
        QCOMPARE(f.records().size(), 2);
        f.screenshot(QStringLiteral("download_button_downloaded"));
        tap(f.window, button);
        QTRY_COMPARE(f.location(), QStringLiteral("/downloads"));
    }

    // By keyboard alone: Tab reaches the button, Return asks, the prompt opens on its first row,
    // Escape answers nothing and gives the focus back; arrows and Return choose a preset.
    void thePromptByKeyboard()
    {
        ControlsFixture f;
        f.server.serveDownload(QStringLiteral("/Videos/m1/stream"), QByteArray(ControlsFixture::kMovieSize, 'm'));
        f.start();
        auto *page = f.openDetail(QStringLiteral("m1"));
        QVERIFY(page);
        QTRY_VERIFY(f.inside(page, QStringLiteral("downloadButton")));
        auto *button = f.inside(page, QStringLiteral("downloadButton"));
        // The number of stops before the button is left open. The limit of 12 ends the loop if Tab
        // does not get there, and the comparison below then fails with the item that has the
        // focus.
        for (int presses = 0; f.focused() != button && presses < 12; ++presses)
            sendKey(f.window, Qt::Key_Tab);
        QCOMPARE(f.focused(), button);

        sendKey(f.window, Qt::Key_Return);
        auto *prompt = f.popup(QStringLiteral("downloadQualityPrompt"));
        QVERIFY(prompt);
        QTRY_VERIFY(prompt->property("opened").toBool());
        // Waiting for the focus on a row matters before sending a key: sent earlier, it could
        // still go to the page.
        QTRY_COMPARE(nameOf(f.focused()), QStringLiteral("qualityRow_0"));
        sendKey(f.window, Qt::Key_Escape);
        QTRY_VERIFY(!prompt->property("visible").toBool());
        QTRY_COMPARE(f.focused(), button);
        // Something that must not happen cannot be waited for, and a retried check would pass at
        // once. The pause gives a wrongly started download time to appear before the list is read.
        QTest::qWait(100);
        QVERIFY(f.records().isEmpty());

        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(nameOf(f.focused()), QStringLiteral("qualityRow_0"));
        sendKey(f.window, Qt::Key_Down);
        QTRY_COMPARE(nameOf(f.focused()), QStringLiteral("qualityRow_1"));
        sendKey(f.window, Qt::Key_Up);
        QTRY_COMPARE(nameOf(f.focused()), QStringLiteral("qualityRow_0"));
        // The focus is back on the first row, the original file, which is why recordOf() below
        // finds the download with its default preset.
        sendKey(f.window, Qt::Key_Return);
        QTRY_VERIFY(!prompt->property("visible").toBool());
        QTRY_COMPARE(accessibleName(button), QStringLiteral("Downloaded"));
        QCOMPARE(f.records().size(), 1);
        QVERIFY(f.recordOf(QStringLiteral("m1")));
        QTRY_COMPARE(f.focused(), button);
    }

    // The smart-download button reads the series' rule on this source for this user; its dialog
    // opens from the rule (else on, 3 episodes, the original file) and its save sets or removes it.
    void smartDownloads_data()
    {
        // The rules in the store before the app starts. Those with an empty server id are given
        // the active source by the test.
        QTest::addColumn<QList<SmartDownloadRule>>("stored");
        // The columns up to "preset" describe what button and dialog show before any change;
        // "savedRule" and "labelAfter" describe the store and the button after saving.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("preset");
        // What the user does before saving: "" nothing, "off" the switch, or a count to choose.
        QTest::addColumn<QString>("change");
        QTest::addColumn<SavedRule>("savedRule"); // count, preset
        QTest::addColumn<QString>("labelAfter");

        using F = ControlsFixture;
        // Stores the preset as an int, the same conversion the test applies to the rule it reads
        // back, so both sides compare as plain pairs.
        const auto savedAs = [](int count, QualityProfile preset) {
            return SavedRule(std::pair<int, int>(count, int(preset)));
        };
        QTest::newRow("no rule: saving makes one of 3, original file")
            << QList<SmartDownloadRule>() << QStringLiteral("Smart downloads") << QStringLiteral("3")
            << QStringLiteral("Original file") << QString() << savedAs(3, QualityProfile::direct)
            << QStringLiteral("Smart downloads: 3 episodes");
        // Count and preset are independent: choosing 7 replaces the 5, while the preset stays at
        // high without being touched.
        QTest::newRow("a rule of 5 at high is read back")
            << QList{F::rule(5, QualityProfile::high)} << QStringLiteral("Smart downloads: 5 episodes")
            << QStringLiteral("5") << QStringLiteral("High (1080p - 20 Mbps)") << QStringLiteral("7")
            << savedAs(7, QualityProfile::high) << QStringLiteral("Smart downloads: 7 episodes");
        // An empty SavedRule means that no rule may be left for this source and user. The label
        // then loses its count.
        QTest::newRow("the switch off removes it")
            << QList{F::rule(5, QualityProfile::high)} << QStringLiteral("Smart downloads: 5 episodes")
            << QStringLiteral("5") << QStringLiteral("High (1080p - 20 Mbps)") << QStringLiteral("off") << SavedRule()
            << QStringLiteral("Smart downloads");
        // Both foreign rules name the same series, one with another user and one with another
        // server. Taking either by mistake would show 6 or 8 and the low preset instead of the
        // defaults of 3 and the original file.
        QTest::newRow("another user's or server's rule does not count")
            << QList{F::rule(6, QualityProfile::low, QStringLiteral("u2")),
                     F::rule(8, QualityProfile::low, QStringLiteral("u1"), QStringLiteral("elsewhere"))}
            << QStringLiteral("Smart downloads") << QStringLiteral("3") << QStringLiteral("Original file") << QString()
            << savedAs(3, QualityProfile::direct) << QStringLiteral("Smart downloads: 3 episodes");
        // Saved without a change, the count has to come back as 15 and not be replaced by another
        // of the choices.
        QTest::newRow("a stored 15 is shown and kept")
            << QList{F::rule(15, QualityProfile::medium)} << QStringLiteral("Smart downloads: 15 episodes")
            << QStringLiteral("15") << QStringLiteral("Medium (720p - 10 Mbps)") << QString()
            << savedAs(15, QualityProfile::medium) << QStringLiteral("Smart downloads: 15 episodes");
    }
    void smartDownloads()
    {
        // QFETCH needs the exact type and name of each column. The fetched list is a copy of this
        // row's data, so filling in server ids below does not alter the table.
        QFETCH(QList<SmartDownloadRule>, stored);
        QFETCH(QString, label);
        QFETCH(QString, count);
        QFETCH(QString, preset);
        QFETCH(QString, change);
        QFETCH(SavedRule, savedRule);
        QFETCH(QString, labelAfter);

        ControlsFixture f;
        // A rule without a source id is one of the active source.
        for (auto &rule : stored) {
            // Done before storing, and on the list itself: the last loop of this test compares the
            // same rules with the store and with the source id.
            if (rule.serverId.isEmpty())
                rule.serverId = f.source.id;
        }
        // Stored before start(), so the button meets the rules on its first read and needs no
        // notice of a change.
        f.storeRules(stored);
        f.start();
        auto *page = f.openDetail(QStringLiteral("s1"));
        QVERIFY(page);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = f.inside(page, QStringLiteral("smartDownloadButton"))) && button->isVisible());
        // Visible comes before usable: the button may be shown while it is still disabled, and a
        // tap would then open nothing.
        QTRY_VERIFY(button->isEnabled());
        QTRY_COMPARE(accessibleName(button), label);

        tap(f.window, button);
        auto *dialog = f.popup(QStringLiteral("smartDownloadDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *onOff = f.item(QStringLiteral("smartDownloadsSwitch"));
        auto *counts = f.item(QStringLiteral("smartDownloadsCount"));
        auto *presets = f.item(QStringLiteral("smartDownloadsPreset"));
        QTRY_COMPARE(f.focused(), onOff);
        // The switch starts on in each row of the table, also where no rule exists. Saving an
        // untouched dialog therefore creates a rule.
        QVERIFY(onOff->property("checked").toBool());
        QCOMPARE(counts->property("displayText").toString(), count);
        QCOMPARE(presets->property("displayText").toString(), preset);
        QCOMPARE(accessibleName(counts), QStringLiteral("Episodes to keep: ") + count);
        // The picture is named after the row's tag up to its first colon, with underscores for
        // spaces: "no rule: saving makes one of 3, original file" becomes
        // smart_download_dialog_no_rule. Two tags with the same beginning would share one file.
        f.screenshot(QStringLiteral("smart_download_dialog_")
                     + QString::fromLatin1(QTest::currentDataTag()).section(u':', 0, 0).replace(u' ', u'_'));

        if (change == u"off") {
            tap(f.window, onOff);
            QTRY_VERIFY(!onOff->property("checked").toBool());
            // Switching off disables the two choices but leaves their values in place, as the
            // unchanged count below shows.
            QVERIFY(!counts->isEnabled() && !presets->isEnabled());
            QCOMPARE(counts->property("displayText").toString(), count);
        } else if (!change.isEmpty()) {
            // The count is chosen by value: the model is asked where 7 stands, so the test does
            // not depend on the order or the spacing of the choices. Writing currentIndex emits no
            // activated signal, unlike a pick by the user.
            auto *choices =
                qobject_cast<downloads::DownloadChoiceListModel *>(counts->property("model").value<QObject *>());
            QVERIFY(choices);
            counts->setProperty("currentIndex", choices->indexOfValue(change.toInt()));
            QCOMPARE(counts->property("displayText").toString(), change);
        }
        tap(f.window, f.item(QStringLiteral("smartDownloadsSave")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        auto *snacks = f.inside(page, QStringLiteral("snackBarHost"));
        QVERIFY(snacks);
        // The message is the same whether a rule was set or removed, so it proves only that the
        // save went through; the label and the store tell which of the two happened.
        QTRY_COMPARE(snacks->property("currentText").toString(), QStringLiteral("Smart downloads saved"));
        QTRY_COMPARE(accessibleName(button), labelAfter);
        QTRY_VERIFY(button->isEnabled());

        // Stays empty when no stored rule matches source, user and series, which is what the row
        // with the switch off expects.
        SavedRule found;
        for (const auto &rule : f.storedRules()) {
            if (rule.serverId == f.source.id && rule.userId == u"u1" && rule.seriesId == u"s1")
                found = std::pair<int, int>(rule.episodeCount, int(rule.quality));
        }
        QCOMPARE(found, savedRule);
        // A found rule means the list is not empty, which constLast() requires.
        if (found) {
            QCOMPARE(f.storedRules().constLast().seriesName, QStringLiteral("Harbour Lights"));
        }
        // The rules of others stay as they were.
        for (const auto &rule : stored) {
            // Picks out the rules the save had no business with. contains() compares whole rules,
            // so a changed count or preset in one of them fails as well.
            if (rule.userId != u"u1" || rule.serverId != f.source.id)
                QVERIFY(f.storedRules().contains(rule));
        }
    }

    // By keyboard alone: the dialog opens on its switch, Tab walks switch, count, preset, cancel
    // and save; Space flips the switch; Escape closes as a no and gives the focus back.
    void theSmartDialogByKeyboard()
    {
        ControlsFixture f;
        f.start();
        auto *page = f.openDetail(QStringLiteral("s1"));
        QVERIFY(page);
        // Enabled is part of the condition because a disabled item is skipped by Tab, and the loop
        // below would pass it by.
        QTRY_VERIFY(f.inside(page, QStringLiteral("smartDownloadButton"))
                    && f.inside(page, QStringLiteral("smartDownloadButton"))->isEnabled());
        auto *button = f.inside(page, QStringLiteral("smartDownloadButton"));
        for (int presses = 0; f.focused() != button && presses < 12; ++presses)
            sendKey(f.window, Qt::Key_Tab);
        QCOMPARE(f.focused(), button);

        sendKey(f.window, Qt::Key_Return);
        auto *dialog = f.popup(QStringLiteral("smartDownloadDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_COMPARE(nameOf(f.focused()), QStringLiteral("smartDownloadsSwitch"));
        QCOMPARE(accessibleName(f.focused()), QStringLiteral("Keep the next episodes downloaded"));
        // The names are collected first and compared as a whole, so a failure shows the complete
        // order and not just the first wrong stop.
        QStringList walk;
        for (int i = 0; i < 4; ++i) {
            sendKey(f.window, Qt::Key_Tab);
            walk.append(nameOf(f.focused()));
        }
        QCOMPARE(walk,
                 (QStringList{QStringLiteral("smartDownloadsCount"), QStringLiteral("smartDownloadsPreset"),
                              QStringLiteral("smartDownloadsCancel"), QStringLiteral("smartDownloadsSave")}));
        sendKey(f.window, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(f.focused(), button);
        // Time for a mistaken save to reach the store. The dialog stood on its defaults with the
        // switch on, so a save by Escape would leave a rule of 3.
        QTest::qWait(100);
        QVERIFY(f.storedRules().isEmpty());

        // Again: the count by arrows, then save.
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(nameOf(f.focused()), QStringLiteral("smartDownloadsSwitch"));
        sendKey(f.window, Qt::Key_Tab);
        QCOMPARE(nameOf(f.focused()), QStringLiteral("smartDownloadsCount"));
        // The reopened dialog starts again from the default of 3, and one step down the list gives
        // 4.
        sendKey(f.window, Qt::Key_Down);
        QTRY_COMPARE(f.focused()->property("displayText").toString(), QStringLiteral("4"));
        // Three stops from the count: preset, cancel, save.
        for (int i = 0; i < 3; ++i)
            sendKey(f.window, Qt::Key_Tab);
        QCOMPARE(nameOf(f.focused()), QStringLiteral("smartDownloadsSave"));
        sendKey(f.window, Qt::Key_Return);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(f.storedRules().size(), 1);
        QCOMPARE(f.storedRules().constFirst().episodeCount, 4);
        QCOMPARE(f.storedRules().constFirst().quality, QualityProfile::direct);
        QTRY_COMPARE(accessibleName(button), QStringLiteral("Smart downloads: 4 episodes"));
    }

    // The offline road of a downloaded film on a wired desktop: downloaded from its page and listed
    // completed on the downloads page; with the connection gone the screens read the offline
    // catalogue, which has the film; a position kept on this device (as the player keeps it while
    // a downloaded file plays) is sent to the server once the connection is back, and removed.
    void theOfflineRoad()
    {
        ControlsFixture f;
        // Set before start(), so the app comes up online and a later change to no connection is a
        // real transition.
        f.monitor->setConnections({ConnectionKind::Ethernet});
        f.server.serveDownload(QStringLiteral("/Videos/m1/stream"), QByteArray(ControlsFixture::kMovieSize, 'm'));
        // The server keeps a reported position as the film's saved one.
        auto reported = std::make_shared<qint64>(0);
        // Takes the place of the server's memory: the position of the last report is kept in
        // `reported`, which the item answer below reads. A report without a position counts as 0.
        f.server.route("POST", QStringLiteral("/Sessions/Playing/Stopped"), [reported](const RecordedRequest &request) {
            *reported = request.jsonBody().value("PositionTicks", qint64(0));
            return FakeResponse::json(Json::object(), 204);
        });
        // Copied ahead of the override, which then builds its answers from this copy and does not
        // ask the library again.
        Json movie = *f.library.item(QStringLiteral("m1"));
        f.library.overrides[QStringLiteral("item")] =
            [movie, reported](const RecordedRequest &request) -> std::optional<FakeResponse> {
            // Answers for "m1" alone; an empty result leaves requests for other items to the fake
            // server.
            if (!request.path.endsWith(u"/m1"))
                return std::nullopt;
            Json answer = movie;
            // Reads the shared value at the time of the request: 0 at first, and the reported
            // position for requests after the report.
            answer["UserData"] = {{"PlaybackPositionTicks", *reported}, {"Played", false}};
            return FakeResponse::json(answer);
        };
        f.start();
        auto *page = f.openDetail(QStringLiteral("m1"));
        QVERIFY(page);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = f.inside(page, QStringLiteral("downloadButton"))) && button->isVisible());
        // Goes straight to the button, as reaching it by Tab is tested elsewhere.
        button->forceActiveFocus(Qt::TabFocusReason);
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(nameOf(f.focused()), QStringLiteral("qualityRow_0"));
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(accessibleName(button), QStringLiteral("Downloaded"));
        const auto done = *f.recordOf(QStringLiteral("m1"));
        // Checks the file on disk and not just the record: all 3000 bytes are there under the path
        // the record gives.
        QVERIFY(QFileInfo(*done.localFilePath).size() == ControlsFixture::kMovieSize);
        // The prompt has to be gone and the focus back on the button, or the next Return would not
        // reach the button that opens the downloads page.
        QTRY_VERIFY(!f.popup(QStringLiteral("downloadQualityPrompt"))->property("visible").toBool());
        QTRY_COMPARE(f.focused(), button);
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/downloads"));
        QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
        f.screenshot(QStringLiteral("road_downloads_page"));

        // No connection: the screens read the offline catalogue, which has the film.
        f.monitor->setConnections({ConnectionKind::None});
        // The app has to have noticed the loss before home is opened, so that the card found there
        // comes from the offline catalogue.
        QTRY_VERIFY(f.container->read(library::catalogOfflineProvider));
        f.container->read(core::routerProvider)->go(QStringLiteral("/home"));
        QTRY_VERIFY(f.item(QStringLiteral("card_m1")));
        f.screenshot(QStringLiteral("road_offline_home"));
        // Works on the store and the clock of the running app, so the app finds the position saved
        // here.
        const catalog::LocalPlaybackProgressRepository progress(f.store, f.clock);
        // Ticks run at ten million a second, so 50'000'000 is five seconds into the film.
        awaitTask(progress.saveProgress(f.source.id, QStringLiteral("m1"), 50'000'000, 72'000'000'000));
        QVERIFY(progress.getProgress(f.source.id, QStringLiteral("m1")));
        // Leaves time for a report that should not be made; the count of 0 below then means that
        // nothing was sent while offline.
        QTest::qWait(100);
        QCOMPARE(f.server.requests("POST", QStringLiteral("/Sessions/Playing/Stopped")).size(), 0);

        // The connection is back: the refresh sends the position, which the server took, and
        // the position kept here goes.
        f.monitor->setConnections({ConnectionKind::Ethernet});
        // Exactly one report: the position must not be sent again by a further refresh.
        QTRY_COMPARE(f.server.requests("POST", QStringLiteral("/Sessions/Playing/Stopped")).size(), 1);
        const auto sent =
            f.server.requests("POST", QStringLiteral("/Sessions/Playing/Stopped")).constFirst().jsonBody();
        QCOMPARE(QString::fromStdString(sent.value("ItemId", std::string())), QStringLiteral("m1"));
        QCOMPARE(sent.value("PositionTicks", qint64(0)), qint64(50'000'000));
        // The local position goes once the server has it, which is why this is awaited after the
        // request was seen.
        QTRY_VERIFY(!progress.getProgress(f.source.id, QStringLiteral("m1")));
        // Sending the position and clearing it leaves the download itself alone.
        QCOMPARE(f.recordOf(QStringLiteral("m1"))->status, DownloadStatus::completed);
    }

    // In a narrow window the controls take the page's width and the dialogs fit inside it.
    void inANarrowWindow()
    {
        ControlsFixture f;
        f.start({500, 800});
        auto *page = f.openDetail(QStringLiteral("m1"));
        QVERIFY(page);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = f.inside(page, QStringLiteral("downloadButton"))) && button->isVisible());
        // The window's 500 less 48 that the page keeps free leaves 452 for the button.
        QTRY_COMPARE(button->width(), 500.0 - 48);
        QCOMPARE(button->height(), 48.0);
        f.screenshot(QStringLiteral("narrow_download_button"));
        tap(f.window, button);
        // A popup has no geometry in the scene as an item has, so its background item stands for
        // it: its rectangle is the visible outline of the dialog.
        auto *prompt = qobject_cast<QQuickItem *>(
            f.popup(QStringLiteral("downloadQualityPrompt"))->property("background").value<QObject *>());
        QVERIFY(prompt);
        QTRY_VERIFY(prompt->isVisible());
        QTRY_COMPARE(nameOf(f.focused()), QStringLiteral("qualityRow_0"));
        // Mapped to the scene, whose origin is the window's corner, so the area can be held
        // against the plain 500 by 800 rectangle.
        const auto promptArea = prompt->mapRectToScene(QRectF(0, 0, prompt->width(), prompt->height()));
        QVERIFY2(QRectF(0, 0, 500, 800).contains(promptArea),
                 qPrintable(QStringLiteral("%1 %2 %3 %4")
                                .arg(promptArea.x())
                                .arg(promptArea.y())
                                .arg(promptArea.width())
                                .arg(promptArea.height())));
        f.screenshot(QStringLiteral("narrow_download_quality_prompt"));
        sendKey(f.window, Qt::Key_Escape);
        // The prompt is closed before pop(), so the page is left with no dialog open on it.
        QTRY_VERIFY(!prompt->isVisible());

        f.container->read(core::routerProvider)->pop();
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
        page = f.openDetail(QStringLiteral("s1"));
        QVERIFY(page);
        // Both pointers are set anew, since the old ones belong to the page that was just popped.
        QTRY_VERIFY((button = f.inside(page, QStringLiteral("smartDownloadButton"))) && button->isEnabled());
        QTRY_COMPARE(button->width(), 500.0 - 48);
        tap(f.window, button);
        auto *dialog = qobject_cast<QQuickItem *>(
            f.popup(QStringLiteral("smartDownloadDialog"))->property("background").value<QObject *>());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QTRY_COMPARE(nameOf(f.focused()), QStringLiteral("smartDownloadsSwitch"));
        const auto dialogArea = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
        QVERIFY(QRectF(0, 0, 500, 800).contains(dialogArea));
        f.screenshot(QStringLiteral("narrow_smart_download_dialog"));
    }

    // Whatever assistive tools can focus in the dialogs of an item's page (the quality prompt,
    // the resume question, the smart-download dialog) and of the downloads page (the delete
    // question) has a name and a role.
    void everyFocusableControlOfTheDialogsIsNamed()
    {
        // The app is built and the dialogs are opened with accessibility off, to cover a screen
        // reader that starts late. The guard on the next line turns it on again however this test
        // ends, also when a check returns early.
        QAccessible::setActive(false);
        const auto restore = qScopeGuard([] { QAccessible::setActive(true); });
        ControlsFixture f;
        // Day Train was left ten minutes in: playing it asks whether to resume.
        auto &dayTrain = f.library.library(QStringLiteral("lib-films"))->items[1];
        // At ten million ticks a second this is 5400 s, a film of 90 minutes; the position below
        // is 600 s, the ten minutes. Both are set before start(), so the first answer of the
        // server has them.
        dayTrain["RunTimeTicks"] = 54'000'000'000;
        dayTrain["UserData"] = {{"PlaybackPositionTicks", 6'000'000'000}};
        f.server.serveDownload(QStringLiteral("/Videos/m1/stream"), QByteArray(ControlsFixture::kMovieSize, 'm'));
        f.start();
        // Opens a dialog and waits until it stands. The dialog is looked up before the tap, so it
        // must already exist on the page; a missing opener, a missing dialog or a timeout all give
        // nullptr, which the callers' checks turn into a failure.
        const auto open = [&](QQuickItem *opener, const QString &dialogName) -> QObject * {
            auto *dialog = f.popup(dialogName);
            if (!opener || !dialog)
                return nullptr;
            tap(f.window, opener);
            if (!QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }))
                return nullptr;
            return dialog;
        };
        // What is unnamed, by dialog; a named control has the focus in each.
        QStringList unnamed;
        // Expects the dialog to be open and leaves it closed by Escape, that is without an answer,
        // so the next step starts from the plain page. Findings are collected and not failed at
        // once: one run lists what is unnamed in all four dialogs.
        const auto check = [&](const QString &dialogName) {
            // A screen reader that joins now, with the dialog made and open.
            QAccessible::setActive(true);
            for (const auto &control : unnamedFocusables(f.window))
                unnamed << dialogName + u": " + control;
            // Nothing focused counts as a finding too, as a screen reader would then have nothing
            // to announce.
            if (!f.focused() || accessibleName(f.focused()).isEmpty())
                unnamed << dialogName + u": the focused control";
            QAccessible::setActive(false);
            sendKey(f.window, Qt::Key_Escape);
            QTRY_VERIFY(!f.popup(dialogName)->property("visible").toBool());
        };

        auto *page = f.openDetail(QStringLiteral("m1"));
        QVERIFY(page);
        QTRY_VERIFY(f.inside(page, QStringLiteral("downloadButton")));
        auto *button = f.inside(page, QStringLiteral("downloadButton"));
        QVERIFY(open(button, QStringLiteral("downloadQualityPrompt")));
        check(QStringLiteral("downloadQualityPrompt"));
        // Downloaded; its button opens the downloads page, whose tile asks before deleting.
        QVERIFY(open(button, QStringLiteral("downloadQualityPrompt")));
        tap(f.window, f.item(QStringLiteral("qualityRow_0")));
        QTRY_VERIFY(!f.popup(QStringLiteral("downloadQualityPrompt"))->property("visible").toBool());
        // The record may not exist yet right after the choice, so its presence is tested before
        // its status is read.
        QTRY_VERIFY(f.recordOf(QStringLiteral("m1"))
                    && f.recordOf(QStringLiteral("m1"))->status == DownloadStatus::completed);
        tap(f.window, button);
        QTRY_COMPARE(f.location(), QStringLiteral("/downloads"));
        QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
        QTRY_VERIFY(f.inside(f.topScreen(), QStringLiteral("deleteButton")));
        QVERIFY(open(f.inside(f.topScreen(), QStringLiteral("deleteButton")), QStringLiteral("deleteDownloadDialog")));
        // The question is left by Escape here as well, so the download is not deleted.
        check(QStringLiteral("deleteDownloadDialog"));
        f.container->read(core::routerProvider)->pop();
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/m1"));

        page = f.openDetail(QStringLiteral("m0"));
        QVERIFY(page);
        // The label shows that the page has the saved position; pressed before that, the button
        // might start the film without asking.
        QTRY_COMPARE(f.inside(page, QStringLiteral("playButton"))->property("text").toString(),
                     QStringLiteral("CONTINUE"));
        QVERIFY(open(f.inside(page, QStringLiteral("playButton")), QStringLiteral("resumeDialog")));
        check(QStringLiteral("resumeDialog"));

        page = f.openDetail(QStringLiteral("s1"));
        QVERIFY(page);
        QTRY_VERIFY(f.inside(page, QStringLiteral("smartDownloadButton"))
                    && f.inside(page, QStringLiteral("smartDownloadButton"))->isEnabled());
        QVERIFY(open(f.inside(page, QStringLiteral("smartDownloadButton")), QStringLiteral("smartDownloadDialog")));
        check(QStringLiteral("smartDownloadDialog"));
        // Joined into one text so that a failure prints each unnamed control with its dialog.
        QCOMPARE(unnamed.join(u", "), QString());
    }

    // Without an active source the button is disabled, and enabled once one is known.
    void theSmartButtonNeedsAnActiveSource()
    {
        // Shared with the provider's function below and empty at first, which stands for no active
        // source. Changing the value alone has no effect on the app: the provider runs again when
        // it is invalidated.
        auto active = std::make_shared<std::optional<sources::MediaServer>>();
        state::Container container(
            {core::sharedPreferencesProvider.overrideWithValue(std::make_shared<storage::InMemoryPreferenceStore>()),
             sources::activeServerDetailsProvider.overrideWith(
                 [active](state::Ref) -> QCoro::Task<std::optional<sources::MediaServer>> {
                     const auto value = *active;
                     co_return value;
                 })});
        // The model is tested without a page. It is declared after the container it points to, so
        // it is destroyed first; the two testers follow it for the same reason.
        downloads::SmartDownloadButtonModel model;
        model.setItem(MediaItemRef(media::MediaItem{.id = QStringLiteral("s1"), .type = QStringLiteral("Series")}));
        model.setContainer(&container);
        // These watch both choice lists for the rest of the test and report signals or indexes
        // that break the rules of an item model.
        QAbstractItemModelTester counts(model.counts());
        QAbstractItemModelTester presets(model.presets());
        // The source is read asynchronously, so a check made at once would pass before any answer.
        // After the wait, disabled is the result of having no source.
        QTest::qWait(50);
        QVERIFY(!model.enabled());
        *active = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("T"));
        // Makes the provider run again and pick up the new value; the model has to follow by
        // itself, as nothing is set on it.
        container.invalidate(sources::activeServerDetailsProvider);
        QTRY_VERIFY(model.enabled());
        // The store is empty, so a known source is enough to enable the button and no rule is
        // needed.
        QVERIFY(!model.hasRule());
    }
};

// Supplies main() with an application object and runs the private slots in the order of their
// declaration. The include that follows is required because a class with Q_OBJECT is defined in a
// source file.
QTEST_MAIN(TestDownloadControls)
#include "test_download_controls.moc"
