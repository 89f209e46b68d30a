/*
 * Tests the settings page from the outside: a test seeds stored values and sources, starts the
 * page in a window, acts with mouse or keyboard, and compares the rows, the store, the router's
 * location and the source registry. Option dialogs are handled by shared helpers that open one,
 * read its rows and tell when it is gone. Work behind a press is asynchronous, so the first check
 * after it usually waits and the ones that follow read the settled state. The last test needs no
 * window: it feeds the source list model two lists and checks how it moves between them.
 */
#include "settings_screen_fixture.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/features/auth/presentation/providers/auth_controller.h"
#include "app/features/settings/presentation/settings/settings_screen_model.h"
#include "app/shared/widgets/configured_sources_model.h"
#include "support/fake_media_server.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QQmlProperty>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace velmo;
using namespace velmo::sources;
using namespace velmo::test;

namespace {

// The log test searches for this text, so it has to stay equal to the token in the sign-in
// fixture; otherwise that search could not find a leak.
const char *kToken = "0123456789abcdef0123456789abcdef"; // the fixture's AccessToken
// Tests that press rows without scrolling start at this size, because click() refuses a point
// outside the window.
const QSize kTall{1000, 2000};                           // every row on screen at once

// Presses an item the way a user does: a click at its centre, which must be on screen.
void click(QQuickWindow *window, QQuickItem *item)
{
    // The checks in here end the helper and not the calling test, so after a failed press the test
    // runs on and may report further failures that follow from this one.
    QVERIFY2(item, "no such item");
    QVERIFY2(item->isVisible(), qPrintable(item->objectName() + QStringLiteral(" is hidden")));
    const auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QVERIFY2(window->contentItem()->contains(centre),
             qPrintable(item->objectName() + QStringLiteral(" is off screen")));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

QString text(QQuickItem *item, const char *name)
{
    auto *found = findItem(item, QLatin1String(name));
    // A missing item gives a text such as "<no rowValue>", which matches no expected value and
    // names the culprit in the failure message.
    return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// The rows of the option dialog on screen, in order, with the one marked current.
struct ShownOptions {
    QStringList labels;
    // Stays -1 when no row is selected; if several were, the last one would be kept.
    int marked = -1;
};

ShownOptions shownOptions(SettingsFixture &f)
{
    ShownOptions shown;
    // The rows are named option_0, option_1 and so on without gaps, so the first name that is not
    // found ends the list. With no dialog open the result is an empty list and -1.
    for (int i = 0;; ++i) {
        auto *row = f.item(QStringLiteral("option_%1").arg(i));
        if (!row)
            break;
        shown.labels << row->property("label").toString();
        if (row->property("selected").toBool())
            shown.marked = i;
    }
    return shown;
}

// Brings an item of the list into sight the way the keyboard does.
void reveal(QQuickItem *item)
{
    QVERIFY(item);
    // The focus reason matters: a focus that arrives as if by Tab is what makes the list scroll to
    // the item, whereas a lookup alone leaves it where it is.
    item->forceActiveFocus(Qt::TabFocusReason);
}

QQuickItem *openDialog(SettingsFixture &f, const QString &row)
{
    // Scrolling comes before the press, since in a window of ordinary height the row may lie below
    // the edge and click() would refuse it.
    reveal(f.item(row));
    click(f.window, f.item(row));
    QQuickItem *first = nullptr;
    // QTRY_VERIFY contains a plain return, which does not compile in a function that returns a
    // value; the void lambda takes that return. After a timeout the code goes on, and the caller
    // gets the last pointer found, which may be null.
    [&] { QTRY_VERIFY((first = f.item(QStringLiteral("option_0"))) && first->isVisible()); }();
    return first;
}

bool dialogGone(SettingsFixture &f)
{
    // The option rows count as well as the dialog: openDialog() waits for option_0, so a row left
    // from the last dialog would be taken for the next one's.
    return !f.item(QStringLiteral("optionDialog")) && !f.item(QStringLiteral("option_0"));
}

// Lets the animations (a dialog opening, a switch sliding, a snack bar appearing) end, for the picture.
void settleForPicture()
{
    QTest::qWait(300);
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    // A path that cannot be examined gives 0, which differs from the mode a test expects, so a
    // missing file fails the comparison.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type and keeps the permission bits: a regular file with 0100600
    // gives 0600.
    return info.st_mode & 0777;
}

MediaServer ftpShare(const QString &host, const QString &password)
{
    return fileShareServer(ServerType::ftp, host, 21, QStringLiteral("bob"), password);
}

// A registry whose stored list cannot be read.
class UnreadableRegistry final : public ConfiguredServers {
public:
    QCoro::Task<QList<MediaServer>> build(state::Ref) override
    {
        // The co_return below is not reached, but it makes this function a coroutine. The
        // exception is therefore kept in the task and rises where the task is awaited, as a failed
        // read would, and not at the call itself.
        throw Error(QStringLiteral("the registry is unreadable"));
        co_return {};
    }
};

QStringList idsOf(const QAbstractItemModel &model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i) {
        const auto index = model.index(i, 0);
        // Writes a row in the notation rowsOf() reads, so the ids a and b with b active come out
        // as "a" and "b*" and can be compared with the text the rows were made from.
        ids << index.data(ConfiguredSourcesModel::ServerIdRole).toString()
                + (index.data(ConfiguredSourcesModel::ActiveRole).toBool() ? QStringLiteral("*") : QString());
    }
    return ids;
}

QList<ConfiguredSourceRow> rowsOf(const char *ids)
{
    // "a b* c": ids, "*" marks the active one.
    QList<ConfiguredSourceRow> rows;
    // Each id is taken as a copy because the star is cut off in place; empty parts are skipped, so
    // an empty text gives no rows.
    for (auto id : QString::fromLatin1(ids).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool active = id.endsWith(QLatin1Char('*'));
        if (active)
            id.chop(1);
        rows.append({id, id, QStringLiteral("http://") + id, QStringLiteral("JELLYFIN"), active});
    }
    return rows;
}

} // namespace

// Slots ending in _data feed the slot of the same name, which runs once for each of their rows.
// The slots build their own fixture or model, so they can run alone or in another order.
class TestSettingsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        prepareScreenTests();
        // Without an assistive tool on the machine nothing would activate this, and the checks on
        // accessible names and roles depend on it.
        QAccessible::setActive(true);
    }

    void theDownloadsBlockNeedsASourceThatDownloads_data()
    {
        // The column names must match those in the QFETCH calls, and the values of a row are
        // streamed in the order in which the columns were added.
        QTest::addColumn<MediaServer>("source");
        QTest::addColumn<bool>("shown");
        QTest::newRow("jellyfin") << jellyfinServer(QStringLiteral("ana"), QStringLiteral("http://127.0.0.1:9"),
                                                    QStringLiteral("t1"))
                                  << true;
        QTest::newRow("ftp") << ftpShare(QStringLiteral("nas.local"), QStringLiteral("pw")) << false;
        QTest::newRow("sftp") << fileShareServer(ServerType::sftp, QStringLiteral("nas.local"), 22,
                                                 QStringLiteral("bob"), QStringLiteral("pw"))
                              << false;
    }

    void theDownloadsBlockNeedsASourceThatDownloads()
    {
        QFETCH(MediaServer, source);
        QFETCH(bool, shown);
        SettingsFixture f;
        // Sources and the active id are in place before start(), so the page comes up with them
        // instead of changing to them later.
        f.configure({source}, source.id);
        f.start(kTall);
        auto *block = f.item(QStringLiteral("downloadsSection"));
        // The block exists even when it is hidden, so its presence and its visibility are checked
        // apart.
        QVERIFY(block);
        if (shown) {
            QTRY_VERIFY(block->isVisible());
            QCOMPARE(accessibleName(f.item(QStringLiteral("wifiOnlyRow"))), QStringLiteral("Download on Wi-Fi only"));
            // Wi-Fi only is on by default; the switch passes its new value.
            QVERIFY(f.item(QStringLiteral("wifiOnlyRow"))->property("checked").toBool());
            click(f.window, f.item(QStringLiteral("wifiOnlyRow")));
            // Compared as an optional: a key that was not written gives no value and fails, while
            // a stored false passes. The switch follows the store and is checked after it.
            QTRY_COMPARE(f.store->getBool(QStringLiteral("pref_downloads_wifi_only")), std::optional<bool>(false));
            QTRY_VERIFY(!f.item(QStringLiteral("wifiOnlyRow"))->property("checked").toBool());

            click(f.window, f.item(QStringLiteral("myDownloadsRow")));
            QTRY_COMPARE(f.location(), QStringLiteral("/downloads"));
            // Depth 2 means the downloads page was put on top of the page below, so going back is
            // possible.
            QCOMPARE(f.container->read(core::routerProvider)->depth(), 2);
        } else {
            // Once the catalogue is there it is known not to download: the block stays away.
            QVERIFY(awaitTask(f.container->future(catalog::mediaRepositoryProvider)));
            // The result still has to travel to the block through the event loop. Checked earlier,
            // a hidden block could just mean that the answer had not arrived.
            QCoreApplication::processEvents();
            QVERIFY(!block->isVisible());
        }
    }

    void theControlsTimeOutDialogOffersItsChoicesInOrder()
    {
        SettingsFixture f;
        // Zero is the stored form of "Never", although that choice stands last in the dialog,
        // after the longest delay.
        QVERIFY(awaitTask(f.store->setInt(QStringLiteral("pref_player_controls_timeout"), 0)));
        f.start(kTall);
        auto *row = f.item(QStringLiteral("controlsTimeoutRow"));
        QCOMPARE(text(row, "rowValue"), QStringLiteral("Never"));

        // The model reaches QML as a property, so it is taken out as a QAbstractItemModel pointer
        // and watched while the dialogs open and the choice changes.
        QAbstractItemModelTester tester(f.model()->property("timeoutOptions").value<QAbstractItemModel *>(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        openDialog(f, QStringLiteral("controlsTimeoutRow"));
        const auto shown = shownOptions(f);
        QCOMPARE(shown.labels,
                 (QStringList{QStringLiteral("After 3 seconds"), QStringLiteral("After 5 seconds"),
                              QStringLiteral("After 10 seconds"), QStringLiteral("After 20 seconds"),
                              QStringLiteral("Never")}));
        // Positions count from 0, so "Never" as the fifth label is number 4.
        QCOMPARE(shown.marked, 4);
        QCOMPARE(accessibleRole(f.item(QStringLiteral("option_4"))), QAccessible::RadioButton);
        QVERIFY(accessibleChecked(f.item(QStringLiteral("option_4"))));
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("dialog_controls_timeout"));

        // The keyboard starts on the current choice; Up and Return pick the one above.
        QTRY_VERIFY(f.item(QStringLiteral("option_4"))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Up);
        QTRY_VERIFY(f.item(QStringLiteral("option_3"))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_VERIFY(dialogGone(f));
        // This setting stores its seconds and not the position of the choice: option 3 writes 20.
        // The quality presets below do it the other way round.
        QTRY_COMPARE(f.store->getInt(QStringLiteral("pref_player_controls_timeout")), std::optional<qint64>(20));
        QTRY_COMPARE(text(row, "rowValue"), QStringLiteral("After 20 seconds"));

        // Escape closes without a choice.
        openDialog(f, QStringLiteral("controlsTimeoutRow"));
        // The mark follows the value just stored: 20 is at position 3, one above the earlier 4.
        QCOMPARE(shownOptions(f).marked, 3);
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_VERIFY(dialogGone(f));
        QCOMPARE(f.store->getInt(QStringLiteral("pref_player_controls_timeout")), std::optional<qint64>(20));

        // A stored value that no choice has is still named.
        QVERIFY(awaitTask(f.container->read(settings::settingsProvider.notifier())->setPlayerControlsTimeout(7)));
        // The dialog offers no 7, so the value is set through the notifier; the row builds its
        // text from the number instead of looking it up among the choices.
        QTRY_COMPARE(text(row, "rowValue"), QStringLiteral("After 7 seconds"));
    }

    void aWifiQualityIsStoredByItsPosition()
    {
        SettingsFixture f;
        // The base preset is the default of both network presets.
        QVERIFY(awaitTask(f.store->setInt(QStringLiteral("pref_playback_quality"), 2)));
        f.start(kTall);
        // Nothing is stored for Wi-Fi itself, so the row shows the base preset: the stored 2 is
        // the third label.
        QCOMPARE(text(f.item(QStringLiteral("wifiQualityRow")), "rowValue"), QStringLiteral("Medium (720p - 10 Mbps)"));
        QCOMPARE(accessibleDescription(f.item(QStringLiteral("wifiQualityRow"))),
                 QStringLiteral("Medium (720p - 10 Mbps)"));

        openDialog(f, QStringLiteral("wifiQualityRow"));
        const auto shown = shownOptions(f);
        QCOMPARE(shown.labels,
                 (QStringList{QStringLiteral("Direct Play"), QStringLiteral("High (1080p - 20 Mbps)"),
                              QStringLiteral("Medium (720p - 10 Mbps)"), QStringLiteral("Low (480p - 3 Mbps)"),
                              QStringLiteral("Very Low (360p - 1.5 Mbps)"), QStringLiteral("Minimal (240p - 600 Kbps)"),
                              QStringLiteral("Preguntar siempre")}));
        QCOMPARE(shown.marked, 2);
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("dialog_quality"));
        // The seventh choice is stored as its position, 6.
        click(f.window, f.item(QStringLiteral("option_6")));
        QTRY_VERIFY(dialogGone(f));
        QTRY_COMPARE(f.store->getInt(QStringLiteral("pref_wifi_playback_quality")), std::optional<qint64>(6));
        // Choosing for Wi-Fi must not write the mobile key; that row goes on showing the base
        // preset.
        QVERIFY(!f.store->contains(QStringLiteral("pref_mobile_playback_quality")));
        QTRY_COMPARE(text(f.item(QStringLiteral("wifiQualityRow")), "rowValue"), QStringLiteral("Preguntar siempre"));
        QCOMPARE(text(f.item(QStringLiteral("mobileQualityRow")), "rowValue"),
                 QStringLiteral("Medium (720p - 10 Mbps)"));

        // The mobile dialog marks the mobile preset, read when it opens.
        QVERIFY(awaitTask(f.store->setInt(QStringLiteral("pref_mobile_playback_quality"), 5)));
        openDialog(f, QStringLiteral("mobileQualityRow"));
        // The mobile value 5 differs from both the Wi-Fi value 6 and the base value 2, so a mark
        // taken from the wrong setting would show.
        QCOMPARE(shownOptions(f).marked, 5);
        // Its radio mark picks as the row does.
        click(f.window, f.item(QStringLiteral("option_1"))->property("indicator").value<QQuickItem *>());
        QTRY_VERIFY(dialogGone(f));
        QTRY_COMPARE(f.store->getInt(QStringLiteral("pref_mobile_playback_quality")), std::optional<qint64>(1));
    }

    void everyOptionDialogShowsItsChoices_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("key");
        // One number serves three ends: the row to press, the integer expected in the store and
        // the index of the label the entry shows afterwards.
        QTest::addColumn<int>("pick");
        QTest::newRow("skip mode") << QStringLiteral("skipIntroRow") << QStringLiteral("Skip intros")
                                   << QStringList{QStringLiteral("Desactivado"), QStringLiteral("Manual"),
                                                  QString::fromUtf8("Automático")}
                                   << QStringLiteral("pref_skip_intro_mode") << 2;
        QTest::newRow("codec") << QStringLiteral("codecRow") << QStringLiteral("Transcoding codec")
                               << QStringList{QStringLiteral("H.264 (AVC)"),
                                              QString::fromUtf8("H.265 (HEVC) - Más eficiente")}
                               << QStringLiteral("pref_transcoding_codec") << 1;
        QTest::newRow("theme") << QStringLiteral("themeRow") << QStringLiteral("Choose the theme")
                               << QStringList{QStringLiteral("As the system"), QStringLiteral("Light"),
                                              QStringLiteral("Dark")}
                               << QStringLiteral("pref_theme_mode") << 2;
        QTest::newRow("layout") << QStringLiteral("layoutRow") << QStringLiteral("Choose the layout")
                                << QStringList{QStringLiteral("Automatic"), QStringLiteral("Phone"),
                                               QStringLiteral("Tablet")}
                                << QStringLiteral("pref_layout_mode") << 1;
    }

    void everyOptionDialogShowsItsChoices()
    {
        QFETCH(QString, row);
        QFETCH(QString, title);
        QFETCH(QStringList, labels);
        QFETCH(QString, key);
        QFETCH(int, pick);
        SettingsFixture f;
        // The window keeps its default size here, so the rows further down depend on openDialog()
        // scrolling to them.
        f.start();
        openDialog(f, row);
        // Despite its name this is the first option row; its top left corner stands for that of
        // the list when the position is checked.
        auto *dialog = f.item(QStringLiteral("option_0"));
        QCOMPARE(shownOptions(f).labels, labels);
        // Nothing is stored yet, so the mark shows the default: position 1, "Manual", for skipping
        // intros and position 0 for the others.
        QCOMPARE(shownOptions(f).marked, key == QStringLiteral("pref_skip_intro_mode") ? 1 : 0);
        // Searched as a plain QObject, as nothing but its title property is read.
        auto *popup = f.screen()->findChild<QObject *>(QStringLiteral("optionDialog"));
        QVERIFY(popup);
        QCOMPARE(popup->property("title").toString(), title);
        // The dialog is inside the window.
        const auto corner = dialog->mapToScene(QPointF(0, 0));
        QVERIFY(corner.x() >= 0 && corner.y() >= 0);
        settleForPicture();
        // The data tag gives the picture its name, with spaces replaced: "skip mode" is saved as
        // dialog_skip_mode.
        f.harness->screenshot(
            f.window, QStringLiteral("dialog_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        click(f.window, f.item(QStringLiteral("option_%1").arg(pick)));
        QTRY_VERIFY(dialogGone(f));
        // These settings store the position, so pressing option 2 for the theme writes 2.
        QTRY_COMPARE(f.store->getInt(key), std::optional<qint64>(pick));
        QTRY_COMPARE(text(f.item(row), "rowValue"), labels.at(pick));
    }

    // The rows name their settings by key: every key is there with its value's kind, and a key,
    // kind or value the table does not allow stores nothing.
    void settingsAreReachedByTheirKeys()
    {
        SettingsFixture f;
        QVERIFY(awaitTask(f.store->setInt(QStringLiteral("pref_mobile_playback_quality"), 4)));
        f.start(kTall);
        auto *model = f.model();
        // A copy taken at this moment; later changes to the settings do not show in it.
        const auto values = model->property("values").toMap();
        // The exact count catches a key that was added or dropped, so a new setting needs this
        // number raised.
        QCOMPARE(values.size(), 13);
        QCOMPARE(values.value(QStringLiteral("pref_autoplay")), QVariant(true));
        QCOMPARE(values.value(QStringLiteral("pref_player_controls_timeout")).toInt(), 5);
        QCOMPARE(values.value(QStringLiteral("pref_skip_intro_mode")).toInt(), int(settings::SkipMode::manual));
        // The seeded 4 comes back unchanged as the number of the enum value, the fifth in the
        // order of the quality dialog.
        QCOMPARE(values.value(QStringLiteral("pref_mobile_playback_quality")).toInt(),
                 int(settings::QualityProfile::veryLow));

        // The seeding above already counts as a write, so the refused calls are measured against
        // this number and not against zero.
        const int writes = f.store->writeCount();
        // invokeMethod() reports whether the method was found and called, not whether the value
        // was accepted. A refused value therefore passes here and is judged by the write count
        // below.
        const auto setChoice = [&](const char *key, int value) {
            QVERIFY(
                QMetaObject::invokeMethod(model, "setChoice", Q_ARG(QString, QLatin1String(key)), Q_ARG(int, value)));
        };
        // The theme has the choices 0 to 2, so 3 is just past the end. The calls after it try a
        // negative time, a number for an on/off setting, and keys that cannot be set this way.
        setChoice("pref_theme_mode", 3);
        setChoice("pref_player_controls_timeout", -1);
        setChoice("pref_autoplay", 0);
        setChoice("player_engine", 0);
        setChoice("pref_playback_quality", 1);
        setChoice("no_such_key", 1);
        // The reverse mismatch: an on/off value for a setting that holds a number.
        QVERIFY(QMetaObject::invokeMethod(model, "setFlag", Q_ARG(QString, QStringLiteral("pref_theme_mode")),
                                          Q_ARG(bool, true)));
        QCoreApplication::processEvents();
        // Pending events are handled first, so a write started by one of the calls would have been
        // counted.
        QCOMPARE(f.store->writeCount(), writes);
        // A refusal is silent, unlike a write that fails, which brings up a message.
        QCOMPARE(f.item(QStringLiteral("snackBarHost"))->property("shownCount").toInt(), 0);

        // A network preset is stored under its own key and shows as the snapshot's base preset.
        setChoice("pref_mobile_playback_quality", int(settings::QualityProfile::low));
        QTRY_COMPARE(f.store->getInt(QStringLiteral("pref_mobile_playback_quality")), std::optional<qint64>(3));
        // The snapshot names the preset as the default one although it was stored under the mobile
        // key; the base key stays absent, as checked next.
        QCOMPARE(f.container->read(settings::settingsProvider).defaultPlaybackQuality, settings::QualityProfile::low);
        QVERIFY(!f.store->contains(QStringLiteral("pref_playback_quality")));
    }

    void aWriteThatFailsKeepsTheControlAndSaysSo()
    {
        SettingsFixture f;
        f.start(kTall);
        auto *autoPlay = f.item(QStringLiteral("autoPlayRow"));
        QVERIFY(autoPlay->property("checked").toBool());
        QVERIFY(accessibleChecked(autoPlay));

        // The failure applies to this key and to one write, so the second press further down can
        // succeed.
        f.store->failNextWriteTo(QStringLiteral("pref_autoplay"), QStringLiteral("disk full"));
        click(f.window, autoPlay);
        QTRY_COMPARE(f.snackText(), QStringLiteral("Could not save the setting: disk full"));
        // Read after the message has appeared, when the failed write is over: a switch that had
        // moved on the press and was not moved back would be caught here.
        QVERIFY(autoPlay->property("checked").toBool());
        QVERIFY(accessibleChecked(autoPlay));
        QVERIFY(!f.store->contains(QStringLiteral("pref_autoplay")));

        // The same row works once the store does.
        click(f.window, autoPlay);
        // The switch was still on, so this second press turns it off; had the failed press moved
        // it, the result would be the opposite.
        QTRY_VERIFY(!autoPlay->property("checked").toBool());
        QCOMPARE(f.store->getBool(QStringLiteral("pref_autoplay")), std::optional<bool>(false));
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("settings_write_failed"));

        // A dialog's choice that cannot be stored leaves the entry as it was.
        f.store->failNextWriteTo(QStringLiteral("pref_theme_mode"), QStringLiteral("disk full"));
        openDialog(f, QStringLiteral("themeRow"));
        click(f.window, f.item(QStringLiteral("option_2")));
        QTRY_VERIFY(dialogGone(f));
        // The first message may still be on screen, so the second is either shown or queued. The
        // sum is 2 in both cases, 2 + 0 or 1 + 1, which keeps the check free of timing.
        QTRY_COMPARE(f.item(QStringLiteral("snackBarHost"))->property("shownCount").toInt()
                         + f.item(QStringLiteral("snackBarHost"))->property("pendingCount").toInt(),
                     2);
        // The row shows the default again, or still: the choice was made in the dialog but nothing
        // reached the store.
        QCOMPARE(text(f.item(QStringLiteral("themeRow")), "rowValue"), QStringLiteral("As the system"));
        QVERIFY(!f.store->contains(QStringLiteral("pref_theme_mode")));
    }

    void logoutAsksFirst()
    {
        SettingsFixture f;
        const auto server =
            jellyfinServer(QStringLiteral("ana"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t1"));
        f.configure({server}, server.id);
        f.start(kTall);
        // The sign-in has to be settled before the button is pressed, or the later move to the
        // sign-in page would prove nothing.
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        auto *button = f.item(QStringLiteral("logoutButton"));
        QCOMPARE(accessibleName(button), QStringLiteral("Sign out"));
        QCOMPARE(accessibleDescription(button),
                 QStringLiteral("You will leave the current server. Your configured servers stay in the list."));
        // Together these keys make up the stored sign-in; they are checked as a group, present
        // after each way of cancelling and gone after confirming.
        const QStringList signInKeys{QStringLiteral("active_server_id"), QStringLiteral("auth_server_url"),
                                     QStringLiteral("auth_user_id")};

        // Cancel, Escape and a press outside leave the user signed in.
        click(f.window, button);
        // The message does not exist until the dialog opens, so the pointer is tested before its
        // visibility, and both again on each try.
        QTRY_VERIFY(f.item(QStringLiteral("logoutMessage")) && f.item(QStringLiteral("logoutMessage"))->isVisible());
        // The focus starts on Cancel and not on the button that signs out.
        QTRY_VERIFY(f.item(QStringLiteral("cancelLogoutButton"))->hasActiveFocus());
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("dialog_logout"));
        click(f.window, f.item(QStringLiteral("cancelLogoutButton")));
        QTRY_VERIFY(!f.item(QStringLiteral("logoutMessage")));
        click(f.window, button);
        QTRY_VERIFY(f.item(QStringLiteral("logoutMessage")));
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_VERIFY(!f.item(QStringLiteral("logoutMessage")));
        click(f.window, button);
        QTRY_VERIFY(f.item(QStringLiteral("logoutMessage")) && f.item(QStringLiteral("logoutMessage"))->isVisible());
        // A point near the window's corner, outside the dialog, where a press closes it.
        QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTRY_VERIFY(!f.item(QStringLiteral("logoutMessage")));
        for (const auto &key : signInKeys)
            QVERIFY2(f.store->contains(key), qPrintable(key));
        QCOMPARE(f.location(), QStringLiteral("/home"));

        // Confirmed: the sign-in keys go, the sources stay, and the router shows the sign-in.
        click(f.window, button);
        QTRY_VERIFY(f.item(QStringLiteral("confirmLogoutButton"))
                    && f.item(QStringLiteral("confirmLogoutButton"))->isVisible());
        click(f.window, f.item(QStringLiteral("confirmLogoutButton")));
        // The location is waited for first; the keys and the source list are then read in their
        // final state.
        QTRY_COMPARE(f.location(), QStringLiteral("/login"));
        for (const auto &key : signInKeys)
            QVERIFY2(!f.store->contains(key), qPrintable(key));
        QCOMPARE(f.servers().size(), 1);
        // Signing out drops the sign-in alone: the source stays configured and its credentials
        // stay stored, so it can be chosen again.
        QVERIFY(f.credentials->contains(server.id));
    }

    void theSourceListMarksTheActiveSourceAndSwitches()
    {
        SettingsFixture f;
        // The name carries markup so that the test shows it being displayed and read out letter by
        // letter, not rendered as bold text.
        const auto first =
            jellyfinServer(QStringLiteral("<b>ana</b>"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t1"));
        // The address is made far too long for its line on purpose: the host alone has 4 + 120 + 6
        // = 130 characters.
        const auto second =
            fileShareServer(ServerType::sftp, QStringLiteral("nas.") + QString(120, u'x') + QStringLiteral(".local"),
                            22, QStringLiteral("bob"), QStringLiteral("pw"));
        f.configure({first, second}, first.id);
        f.start(kTall);
        QAbstractItemModelTester tester(f.serverList(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_VERIFY(f.item(QStringLiteral("sourceCard_1")));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));

        auto *active = f.item(QStringLiteral("sourceCard_0"));
        auto *other = f.item(QStringLiteral("sourceCard_1"));
        QVERIFY(findItem(active, QStringLiteral("activeBadge"))->isVisible());
        QCOMPARE(text(active, "activeBadgeText"), QStringLiteral("ACTIVO"));
        QVERIFY(!findItem(other, QStringLiteral("activeBadge"))->isVisible());
        // border.width is a grouped property, which QObject::property() cannot resolve by its
        // dotted name; QQmlProperty can.
        QCOMPARE(QQmlProperty::read(active, QStringLiteral("border.width")).toReal(), 2.0);
        QCOMPARE(QQmlProperty::read(other, QStringLiteral("border.width")).toReal(), 0.0);
        QVERIFY(findItem(active, QStringLiteral("cardTitle"))->property("font").value<QFont>().bold());
        QVERIFY(!findItem(other, QStringLiteral("cardTitle"))->property("font").value<QFont>().bold());
        QCOMPARE(text(active, "cardTitle"), first.name);
        // With plain text the tags in the name stay visible characters; automatic detection could
        // treat them as formatting.
        QCOMPARE(findItem(active, QStringLiteral("cardTitle"))->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(text(active, "cardSubtitle"), QStringLiteral("JELLYFIN • http://127.0.0.1:9"));
        // A long address stays on one line.
        auto *longLine = findItem(other, QStringLiteral("cardSubtitle"));
        // One line alone would also hold for a short text. Together with truncated it shows that
        // the text was too long and was cut instead of wrapped.
        QCOMPARE(longLine->property("lineCount").toInt(), 1);
        QVERIFY(longLine->property("truncated").toBool());

        auto *activeArea = findItem(active, QStringLiteral("chooseArea"));
        auto *otherArea = findItem(other, QStringLiteral("chooseArea"));
        QCOMPARE(accessibleName(activeArea),
                 QString::fromUtf8("Servidor JELLYFIN: <b>ana</b>. Dirección: "
                                   "http://127.0.0.1:9. Servidor activo actualmente."));
        // The active card has nothing to do when pressed, so it must not be announced as a button;
        // the other card must.
        QVERIFY(accessibleRole(activeArea) != QAccessible::Button);
        QCOMPARE(accessibleName(otherArea),
                 QString::fromUtf8("Conectar al servidor SFTP: ") + second.name + QString::fromUtf8(". Dirección: ")
                     + second.url + QLatin1Char('.'));
        QCOMPARE(accessibleRole(otherArea), QAccessible::Button);
        auto *bin = findItem(active, QStringLiteral("deleteButton"));
        QCOMPARE(accessibleName(bin), QStringLiteral("Eliminar servidor <b>ana</b>"));
        QCOMPARE(bin->property("tip").toString(), QStringLiteral("Eliminar <b>ana</b>"));
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("settings_full"));

        // The active card does nothing.
        click(f.window, activeArea);
        // When nothing is meant to happen there is no signal to wait for, so a short time is
        // allowed for an unwanted switch to show itself.
        QTest::qWait(50);
        QCOMPARE(f.activeId(), std::optional<QString>(first.id));

        // Another card makes its source active and goes home.
        f.container->read(core::routerProvider)->push(core::routes::downloads);
        // The user is first moved away from home; otherwise the return to home after the switch
        // could not be told from standing still.
        QCOMPARE(f.location(), QStringLiteral("/downloads"));
        click(f.window, otherArea);
        QTRY_COMPARE(f.activeId(), std::optional<QString>(second.id));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        // Depth 1 shows that home replaced the pages on the stack instead of being put on top of
        // the downloads page.
        QCOMPARE(f.container->read(core::routerProvider)->depth(), 1);
        // The stored sign-in moves along with the active id, so a later start would use the new
        // source's address.
        QCOMPARE(f.store->getString(QStringLiteral("auth_server_url")), std::optional<QString>(second.url));
        QTRY_VERIFY(findItem(f.item(QStringLiteral("sourceCard_1")), QStringLiteral("activeBadge"))->isVisible());
        QVERIFY(!findItem(f.item(QStringLiteral("sourceCard_0")), QStringLiteral("activeBadge"))->isVisible());
        // Switching moves the mark and leaves the order of the cards alone.
        QCOMPARE(idsOf(*f.serverList()), (QStringList{first.id, second.id + QLatin1Char('*')}));
    }

    void deletingASourceAsksFirst()
    {
        SettingsFixture f;
        const auto first =
            jellyfinServer(QStringLiteral("ana"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t1"));
        const auto second = ftpShare(QStringLiteral("nas.local"), QStringLiteral("pw"));
        f.configure({first, second}, first.id);
        f.start(kTall);
        QAbstractItemModelTester tester(f.serverList(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_VERIFY(f.item(QStringLiteral("sourceCard_1")));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));

        // The bin asks first; cancelling keeps the source.
        click(f.window, findItem(f.item(QStringLiteral("sourceCard_1")), QStringLiteral("deleteButton")));
        QQuickItem *message = nullptr;
        // The pointer is assigned inside the waiting expression, so each try looks the item up
        // again and the checks below use the one that was found visible.
        QTRY_VERIFY((message = f.item(QStringLiteral("deleteMessage"))) && message->isVisible());
        // The question gives the name and the address, so that two sources of the same name can be
        // told apart before one is removed.
        QCOMPARE(message->property("text").toString(),
                 QString::fromUtf8("¿Estás seguro de que deseas eliminar el servidor '") + second.name
                     + QStringLiteral("' (") + second.url + QStringLiteral(")?"));
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("dialog_delete_server"));
        click(f.window, f.item(QStringLiteral("cancelDeleteButton")));
        QTRY_VERIFY(!f.item(QStringLiteral("deleteMessage")));
        QCOMPARE(f.servers().size(), 2);

        // Confirming removes another source and leaves the user where they are.
        click(f.window, findItem(f.item(QStringLiteral("sourceCard_1")), QStringLiteral("deleteButton")));
        QTRY_VERIFY(f.item(QStringLiteral("confirmDeleteButton"))
                    && f.item(QStringLiteral("confirmDeleteButton"))->isVisible());
        click(f.window, f.item(QStringLiteral("confirmDeleteButton")));
        // The registry is waited for before the card: the card goes because the list changed.
        QTRY_COMPARE(f.servers().size(), 1);
        QTRY_VERIFY(!f.item(QStringLiteral("sourceCard_1")));
        QTRY_VERIFY(!f.item(QStringLiteral("deleteMessage")));
        // The removed source was not the active one, so the sign-in and the page stay as they
        // were.
        QCOMPARE(f.activeId(), std::optional<QString>(first.id));
        QCOMPARE(f.location(), QStringLiteral("/home"));
        // The credentials go with the source, unlike at sign-out, where they are kept.
        QVERIFY(!f.credentials->contains(second.id));

        // Removing the active source signs out.
        click(f.window, findItem(f.item(QStringLiteral("sourceCard_0")), QStringLiteral("deleteButton")));
        QTRY_VERIFY(f.item(QStringLiteral("confirmDeleteButton"))
                    && f.item(QStringLiteral("confirmDeleteButton"))->isVisible());
        click(f.window, f.item(QStringLiteral("confirmDeleteButton")));
        // With the active source gone there is nothing to be signed in to, so the page gives way
        // to the sign-in.
        QTRY_COMPARE(f.location(), QStringLiteral("/login"));
        QVERIFY(f.servers().isEmpty());
        QCOMPARE(f.activeId(), std::nullopt);
        // The list now holds the button alone.
        QTRY_VERIFY(!f.item(QStringLiteral("sourceCard_0")));
        QVERIFY(f.item(QStringLiteral("addServerButton"))->isVisible());
    }

    void aRemovalThatCannotBeStoredIsTold()
    {
        SettingsFixture f;
        const auto first =
            jellyfinServer(QStringLiteral("ana"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t1"));
        const auto second = ftpShare(QStringLiteral("nas.local"), QStringLiteral("pw"));
        f.configure({first, second}, first.id);
        f.start(kTall);
        QTRY_VERIFY(f.item(QStringLiteral("sourceCard_1")));
        // Set after the start, so that it hits the write made by the removal and not one made
        // while the page comes up.
        f.store->failNextWriteTo(QStringLiteral("configured_servers"), QStringLiteral("disk full"));
        click(f.window, findItem(f.item(QStringLiteral("sourceCard_1")), QStringLiteral("deleteButton")));
        QTRY_VERIFY(f.item(QStringLiteral("confirmDeleteButton"))
                    && f.item(QStringLiteral("confirmDeleteButton"))->isVisible());
        click(f.window, f.item(QStringLiteral("confirmDeleteButton")));
        QTRY_COMPARE(f.snackText(), QStringLiteral("No se pudo eliminar el servidor: disk full"));
        // Both the registry and the list on screen must keep the source, or the page would show
        // something other than what is stored.
        QCOMPARE(f.servers().size(), 2);
        QVERIFY(f.item(QStringLiteral("sourceCard_1")));
    }

    void addingANewServerSignsOutAndKeepsTheSources()
    {
        SettingsFixture f;
        const auto first =
            jellyfinServer(QStringLiteral("ana"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t1"));
        const auto second = ftpShare(QStringLiteral("nas.local"), QStringLiteral("pw"));
        f.configure({first, second}, first.id);
        f.start(kTall);
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        auto *add = f.item(QStringLiteral("addServerButton"));
        QCOMPARE(accessibleName(add), QString::fromUtf8("Añadir nuevo servidor"));
        click(f.window, add);
        QTRY_COMPARE(f.location(), QStringLiteral("/login"));
        // Adding a server starts with leaving the current one: the active id and the sign-in keys
        // go, then the sign-in page takes over.
        QCOMPARE(f.activeId(), std::nullopt);
        for (const auto *key : {"active_server_id", "auth_server_url", "auth_user_id"})
            QVERIFY2(!f.store->contains(QLatin1String(key)), key);
        // List equality covers the order too, so this also shows that signing out does not
        // rearrange the sources.
        QCOMPARE(f.servers(), (QList<MediaServer>{first, second.withSecret(second.secret())}));
        QVERIFY(f.credentials->contains(first.id));
    }

    void aRegistryThatCannotBeReadShowsItsErrorInTheSection()
    {
        SettingsFixture f;
        // The override is registered before start(), so the page never sees the ordinary registry;
        // a new failing one is made whenever the provider is built.
        f.extraOverrides.push_back(
            configuredServersProvider.overrideWith([] { return std::make_shared<UnreadableRegistry>(); }));
        f.start(kTall);
        auto *error = f.item(QStringLiteral("sourcesError"));
        QTRY_VERIFY(error->isVisible());
        // Start and reason are checked apart, which leaves the text between them free.
        QVERIFY2(error->property("text").toString().startsWith(QStringLiteral("Error: ")),
                 qPrintable(error->property("text").toString()));
        QVERIFY(error->property("text").toString().contains(QStringLiteral("the registry is unreadable")));
        // The error takes the place of the whole list, including the button at its end.
        QVERIFY(!f.item(QStringLiteral("addServerButton"))->isVisible());
        // The rest of the settings still work.
        click(f.window, f.item(QStringLiteral("subtitleReadingRow")));
        // A single press stores false, since this setting starts switched on.
        QTRY_COMPARE(f.store->getBool(QStringLiteral("pref_subtitle_reading")), std::optional<bool>(false));
    }

    void theDeveloperLogHoldsNoSecret()
    {
        // Declared before the fixture, so it is destroyed after it: the server is still there
        // while the page and its requests are taken down.
        FakeMediaServer server;
        server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateByName"),
                            QStringLiteral("authenticate_by_name.json"));
        // The two passwords and the token all differ, so a hit in the log tells which of them got
        // there.
        const QString password = QStringLiteral("s3cr3t-Passw0rd");
        const QString ftpPassword = QStringLiteral("ftp-Pa55-w0rd");
        const auto share = ftpShare(QStringLiteral("nas.local"), ftpPassword);

        SettingsFixture f;
        // A source is configured but none is active, so the real sign-in further down starts from
        // a signed-out state.
        f.configure({share}, std::nullopt);
        f.start(kTall);
        // Logging is off by default, and then neither the file nor the row that shares it is on
        // show.
        QVERIFY(!QFile::exists(f.logFile()));
        QVERIFY(!f.item(QStringLiteral("shareLogsRow"))->isVisible());

        // On by the keyboard: the log is made, for its owner only, and can be shared.
        auto *logRow = f.item(QStringLiteral("developerLogRow"));
        QCOMPARE(accessibleRole(logRow), QAccessible::CheckBox);
        QCOMPARE(accessibleName(logRow), QStringLiteral("Developer log"));
        logRow->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_Space);
        QTRY_VERIFY(logRow->property("checked").toBool());
        QVERIFY(accessibleChecked(logRow));
        QCOMPARE(f.store->getBool(QStringLiteral("developer_logging_enabled")), std::optional<bool>(true));
        QVERIFY(QFile::exists(f.logFile()));
        // Read and write for the owner and nothing for group or others; the helper's 0 for a
        // missing file would fail here as well.
        QCOMPARE(modeOf(f.logFile()), mode_t(0600));
        QTRY_VERIFY(f.item(QStringLiteral("shareLogsRow"))->isVisible());
        click(f.window, f.item(QStringLiteral("shareLogsRow")));
        // Sharing opens the folder that holds the log, not the log file itself.
        QTRY_COMPARE(f.opener->opened, QList<QUrl>{QUrl::fromLocalFile(f.logDirectory())});

        // A sign-in, then a switch to the file share from the list.
        auto controller = f.container->read(auth::authControllerProvider.notifier());
        awaitTask(controller->login(server.baseUrl(), QStringLiteral("ana"), password));
        const auto signedIn = f.activeId();
        // The optional is tested before it is used, as a failed login leaves it empty. The id is
        // compared up to and including the @ and no further.
        QVERIFY(signedIn && signedIn->startsWith(QStringLiteral("f1e2d3c4b5a697887766554433221100@")));
        QTRY_COMPARE(f.serverList()->rowCount(), 2);
        // The share was configured first and keeps card 0; the server just signed in to comes
        // after it.
        click(f.window, findItem(f.item(QStringLiteral("sourceCard_0")), QStringLiteral("chooseArea")));
        QTRY_COMPARE(f.activeId(), std::optional<QString>(share.id));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));

        // Read last, so that the log covers both the sign-in and the switch.
        QFile file(f.logFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        // An expected line is looked for first: in an empty log the search for secrets below would
        // succeed without proving anything.
        QVERIFY2(log.contains(QStringLiteral("[Settings] Switching to the source ") + share.id), qPrintable(log));
        for (const QString &secret : {QString::fromLatin1(kToken), password, ftpPassword})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
        // Matches api_key= unless three stars follow directly: "api_key=***" passes, while
        // "api_key=abc" or "API_KEY=abc" is found and fails the test.
        static const QRegularExpression unmaskedKey(QStringLiteral("api_key=(?!\\*\\*\\*)"),
                                                    QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(!unmaskedKey.match(log).hasMatch(), qPrintable(log));
    }

    void theLegalPagesOpenOnlyWithAHandler()
    {
        SettingsFixture f;
        const auto server =
            jellyfinServer(QStringLiteral("ana"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t1"));
        f.configure({server}, server.id);
        f.start(kTall);
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        click(f.window, f.item(QStringLiteral("termsRow")));
        click(f.window, f.item(QStringLiteral("privacyRow")));
        // The opener records what it was asked to open, in order, so no browser is started and
        // both presses are checked at once.
        QCOMPARE(f.opener->opened,
                 (QList<QUrl>{QUrl(QStringLiteral("https://korvelworks.com/velmo/terms")),
                              QUrl(QStringLiteral("https://korvelworks.com/velmo/privacy_policy"))}));
        f.opener->handlerAvailable = false;
        click(f.window, f.item(QStringLiteral("termsRow")));
        // Still two: without a handler the press opens nothing, and it brings up no message
        // either.
        QCOMPARE(f.opener->opened.size(), 2);
        QCOMPARE(f.item(QStringLiteral("snackBarHost"))->property("shownCount").toInt(), 0);

        // Library management opens over the settings.
        click(f.window, f.item(QStringLiteral("manageLibrariesRow")));
        QCOMPARE(f.location(), QStringLiteral("/settings/libraries"));
    }

    void theKeyboardReachesEveryRowInOrder()
    {
        SettingsFixture f;
        const auto server =
            jellyfinServer(QStringLiteral("ana"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t1"));
        f.configure({server}, server.id);
        // The row that shares the log is hidden unless logging is on, and the downloads block
        // needs a source that downloads. Both are arranged so that no row is missing from the
        // walk.
        QVERIFY(awaitTask(f.store->setBool(QStringLiteral("developer_logging_enabled"), true)));
        f.start();
        QTRY_VERIFY(f.item(QStringLiteral("downloadsSection"))->isVisible());
        QTRY_VERIFY(f.item(QStringLiteral("sourceCard_0")));
        QTRY_VERIFY(f.item(QStringLiteral("shareLogsRow"))->isVisible());
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("settings_top"));

        // The order is that of the page from top to bottom. With one source there is one
        // chooseArea and one deleteButton; a new row on the page needs its name added here at the
        // right place.
        const QStringList expected{QStringLiteral("subtitleReadingRow"),
                                   QStringLiteral("wifiOnlyRow"),
                                   QStringLiteral("myDownloadsRow"),
                                   QStringLiteral("autoPlayRow"),
                                   QStringLiteral("hardwareAccelerationRow"),
                                   QStringLiteral("wifiQualityRow"),
                                   QStringLiteral("mobileQualityRow"),
                                   QStringLiteral("skipIntroRow"),
                                   QStringLiteral("codecRow"),
                                   QStringLiteral("controlsTimeoutRow"),
                                   QStringLiteral("manageLibrariesRow"),
                                   QStringLiteral("themeRow"),
                                   QStringLiteral("layoutRow"),
                                   QStringLiteral("addServerButton"),
                                   QStringLiteral("chooseArea"),
                                   QStringLiteral("deleteButton"),
                                   QStringLiteral("termsRow"),
                                   QStringLiteral("privacyRow"),
                                   QStringLiteral("developerLogRow"),
                                   QStringLiteral("shareLogsRow"),
                                   QStringLiteral("logoutButton")};
        auto *scroller = f.item(QStringLiteral("settingsScroller"));

        // Tab and Down must walk the same path, so the whole round is made twice, each time from
        // the first row.
        for (const auto key : {Qt::Key_Tab, Qt::Key_Down}) {
            f.item(expected.first())->forceActiveFocus(Qt::TabFocusReason);
            QStringList visited;
            for (int i = 0; i < expected.size(); ++i) {
                auto *focused = f.window->activeFocusItem();
                QVERIFY(focused);
                visited << focused->objectName();
                QVERIFY2(!accessibleName(focused).isEmpty(), qPrintable(focused->objectName()));
                // What has the focus is in sight.
                const auto top = focused->mapToItem(scroller, QPointF(0, 0)).y();
                // Measured against the visible part of the list: in a view 600 high, a row 60 high
                // at 580 would end at 640 and fail.
                QVERIFY2(top >= 0 && top + focused->height() <= scroller->height(), qPrintable(focused->objectName()));
                // No key follows the last item, so 21 names take 20 presses and the focus stays on
                // the sign-out button, where the walk back starts.
                if (i + 1 < expected.size())
                    QTest::keyClick(f.window, key);
            }
            QCOMPARE(visited, expected);
        }
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("settings_bottom"));
        // The version is spelled out in the text and in the accessible name, so raising it means
        // changing both lines.
        QCOMPARE(text(f.screen(), "versionText"), QStringLiteral("Korvel Velmo v1.0.10 (1)"));
        QCOMPARE(accessibleName(f.item(QStringLiteral("versionText"))), QStringLiteral("Korvel Velmo version v1.0.10"));

        // Up walks back; Return opens an entry's dialog, Space presses a switch.
        QTest::keyClick(f.window, Qt::Key_Up);
        QTRY_COMPARE(f.window->activeFocusItem()->objectName(), QStringLiteral("shareLogsRow"));
        f.item(QStringLiteral("codecRow"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_Return);
        // The focus lands on position 0 because no codec is stored; Down then moves to position 1,
        // which Space stores.
        QTRY_VERIFY(f.item(QStringLiteral("option_0")) && f.item(QStringLiteral("option_0"))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Down);
        QTest::keyClick(f.window, Qt::Key_Space);
        QTRY_VERIFY(dialogGone(f));
        QTRY_COMPARE(f.store->getInt(QStringLiteral("pref_transcoding_codec")), std::optional<qint64>(1));
        f.item(QStringLiteral("hardwareAccelerationRow"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_Space);
        // Acceleration starts switched on, so one press of Space stores false.
        QTRY_COMPARE(f.store->getBool(QStringLiteral("hardware_acceleration")), std::optional<bool>(false));
    }

    void aNarrowWindowKeepsEverythingInside()
    {
        SettingsFixture f;
        // A long host with its port gives the card a line that would stretch it past a narrow
        // window if it did not yield.
        const auto server = fileShareServer(ServerType::sftp, QStringLiteral("media-server.home.example.org"), 2222,
                                            QStringLiteral("bob"), QStringLiteral("pw"));
        f.configure({server}, server.id);
        f.start({480, 640});
        QTRY_VERIFY(f.item(QStringLiteral("sourceCard_0")));
        const qreal right = f.window->width();
        for (const auto *name :
             {"subtitleReadingRow", "controlsTimeoutRow", "addServerButton", "sourceCard_0", "logoutButton"}) {
            auto *row = f.item(QLatin1String(name));
            QVERIFY2(row, name);
            // Only the right edge counts: rows further down may lie below the window, which
            // scrolling takes care of, but nothing may stick out sideways.
            const auto edge = row->mapToScene(QPointF(row->width(), 0)).x();
            QVERIFY2(edge <= right, name);
        }
        // The bin is checked by itself, since a long address could push it out of a card that
        // fits.
        auto *bin = findItem(f.item(QStringLiteral("sourceCard_0")), QStringLiteral("deleteButton"));
        QVERIFY(bin->mapToScene(QPointF(bin->width(), 0)).x() <= right);
        // A long hint wraps instead of running under the switch.
        auto *hint = findItem(f.item(QStringLiteral("hardwareAccelerationRow")), QStringLiteral("rowHint"));
        QVERIFY(hint->property("lineCount").toInt() > 1);
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("settings_narrow"));

        openDialog(f, QStringLiteral("wifiQualityRow"));
        auto *last = f.item(QStringLiteral("option_6"));
        // The bottom right corner of the last choice is the point that leaves a small window
        // first; if it fits, the list does not run out below or to the right.
        const auto corner = last->mapToScene(QPointF(last->width(), last->height()));
        QVERIFY(corner.x() <= right && corner.y() <= f.window->height());
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("dialog_quality_narrow"));
    }

    void theSourceListAppliesChangesInPlace_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("append") << "a* b"
                                << "a* b c";
        // The row removed is also the active one, so the target list has no mark at all.
        QTest::newRow("remove the middle") << "a b* c"
                                           << "a c";
        // Ids and order stay the same and the mark alone moves, so this covers a change of data
        // without rows coming or going.
        QTest::newRow("switch the active one") << "a* b"
                                               << "a b*";
        QTest::newRow("reorder") << "a b c"
                                 << "c a b";
        QTest::newRow("all gone") << "a b"
                                  << "";
    }

    void theSourceListAppliesChangesInPlace()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        ConfiguredSourcesModel model;
        // Attached before the first fill, so it checks the signals of both steps.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first fill happens before the counter is connected, so a reset made by it is not
        // counted.
        model.setRows(rowsOf(from.toLatin1().constData()));
        int resets = 0;
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        model.setRows(rowsOf(to.toLatin1().constData()));
        // Skipping empty parts matters for "all gone": an empty text would otherwise split into a
        // list with one empty id.
        QCOMPARE(idsOf(model), to.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        // Only a new order resets: the cards that stay keep their delegates.
        QCOMPARE(resets, QString::fromLatin1(QTest::currentDataTag()) == QStringLiteral("reorder") ? 1 : 0);
    }
};

// QTEST_MAIN defines a main() of its own, so these tests build into a program separate from those
// of other test files.
QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
