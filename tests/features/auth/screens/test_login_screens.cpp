/*
 * Drives the login flow through its real QML windows with synthetic clicks and key presses, then
 * checks what is on screen, what reached a fake HTTP server and what was stored. The sign-in slots
 * build a LoginFixture of their own, start it, and walk from the source list over the service
 * choice to an address, form or sign-in step with the goTo helpers. App time comes from a manual
 * clock that a test has to advance, while the QTRY macros and qWait let events, animations and
 * network replies catch up in real time. Sources a test needs beforehand must be added before the
 * window is started. A few slots check the two list models and the code and port helpers directly,
 * without a window.
 */
#include "app/core/library/library_providers.h"
#include "login_screen_fixture.h"

#include "app/features/auth/presentation/login/discovered_servers_model.h"
#include "app/features/auth/presentation/login/ftp_sftp_form_model.h"
#include "app/features/auth/presentation/login/jellyfin_login_step_model.h"
#include "app/shared/widgets/configured_sources_model.h"
#include "support/fake_media_server.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QQmlProperty>
#include <QSignalSpy>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::auth;
using namespace velmo::sources;
using namespace velmo::test;

namespace {

// What a sign-in answered by authenticate_by_name.json has to leave behind: the user id becomes
// the first half of the stored source's id, and the token becomes its secret in the credential
// store. Both must match that JSON file, so a change there has to be repeated here.
const char *kUserId = "f1e2d3c4b5a697887766554433221100";
const char *kToken = "0123456789abcdef0123456789abcdef";

// Presses an item the way a user does: a click at its centre, which must be on screen.
void click(QQuickWindow *window, QQuickItem *item)
{
    // By default a failed QVERIFY returns from this helper only. The test is marked as failed, but
    // its caller goes on with the next line, so the first message in the log is the one to read.
    QVERIFY2(item, "no such item");
    QVERIFY2(item->isVisible(), qPrintable(item->objectName() + QStringLiteral(" is hidden")));
    QVERIFY2(item->isEnabled(), qPrintable(item->objectName() + QStringLiteral(" is disabled")));
    // mouseClick takes window coordinates, so the item's centre is mapped to the scene first. An
    // item at scene position (100, 40) that is 200 by 50 is pressed at (200, 65).
    const auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    // A centre outside the window, such as that of an item scrolled out of view, is reported here;
    // otherwise the press would hit nothing and a later wait would time out without saying why.
    QVERIFY(window->contentItem()->contains(centre));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

// Writes the property directly, with no key events and no need for focus; typeText is the one that
// goes through the keyboard. setProperty returns false when the item declares no `text` property,
// so a field that was renamed or replaced by another type fails here.
void setText(QQuickItem *field, const QString &text)
{
    QVERIFY(field);
    QVERIFY(field->setProperty("text", text));
}

// The placeholder for a null field differs from an empty string on purpose: a test that expects no
// error compares with an empty string, and a field that is not there must not pass as one without
// an error.
QString errorText(QQuickItem *field)
{
    return field ? field->property("errorText").toString() : QStringLiteral("<no field>");
}

// Types the text key by key.
void typeText(QQuickWindow *window, const QString &text)
{
    // The keys go to whatever item has the focus in the window, so the field must be focused
    // before the call. toLatin1 turns a character outside Latin-1 into a null character, which
    // limits this helper to Latin-1 text.
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// The address step's model hands its list of found servers to QML as a plain object property, so
// it is cast back to an item model here. A missing property or another type gives null rather than
// a wrong pointer.
QAbstractItemModel *foundServers(QObject *urlStepModel)
{
    return qobject_cast<QAbstractItemModel *>(urlStepModel->property("foundServers").value<QObject *>());
}

// Follows the visual parents, not the QObject owners, and counts the item itself as inside. Tests
// hold the outer field, while the keyboard focus sits on the text input nested in it, so comparing
// the two pointers would fail. A null item, as when nothing has the focus, gives false.
bool inside(QQuickItem *item, QQuickItem *ancestor)
{
    for (auto *p = item; p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

MediaServer fileShare(const QString &host, ServerType type)
{
    FileShareInput input;
    input.host = host;
    input.port = type == ServerType::sftp ? 22 : 21;
    input.username = QStringLiteral("bob");
    input.password = QStringLiteral("pw");
    input.type = type;
    return fileShareSourceFor(input);
}

ConfiguredSourceRow row(const QString &id, const QString &name = {})
{
    return {id, name.isEmpty() ? id : name, QStringLiteral("http://") + id, QStringLiteral("JELLYFIN")};
}

// "a b c" → {"a", "b", "c"}
QStringList ids(const char *text)
{
    // Skipping empty parts turns ids("") into an empty list. Without it the split would give one
    // empty string, and the "first source" case would start with a row that has an empty id
    // instead of no row.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Reads the ids through index and data, as a view does, and not from the model's own row list. A
// role that returned the wrong value, or a row count out of step with the data, would show up
// here.
QStringList idsOf(const QAbstractItemModel &model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i)
        ids << model.index(i, 0).data(ConfiguredSourcesModel::ServerIdRole).toString();
    return ids;
}

// The answer to one Quick Connect check, held back until the test releases it.
class HeldCheck : public QObject {
    Q_OBJECT
public:
    // Holds a "pending" failure until release() puts the test's answer in its place.
    Result<AuthResponse> answer = std::unexpected(Failure(QStringLiteral("Autenticación pendiente")));
    // The check has gone back to its caller with the answer.
    bool answered = false;
    // The answer is stored before the signal goes out, because the coroutine waiting for the
    // signal reads it as soon as it resumes. The signal is not remembered: releasing a check
    // nobody waits for yet would be lost. An entry in the repository's list is already being
    // waited for by the time a test can look at it.
    void release(Result<AuthResponse> with)
    {
        answer = std::move(with);
        Q_EMIT released();
    }
Q_SIGNALS:
    void released();
};

// A sign-in repository that accepts every address and whose Quick Connect checks answer only
// when the test says so, so that an answer can come after a cancel or after the step is gone.
class HeldQuickConnectRepository final : public IAuthRepository {
public:
    QCoro::Task<Result<bool>> validateServer(QString) override { co_return true; }
    QCoro::Task<Result<AuthResponse>> login(QString, QString, QString) override
    {
        co_return std::unexpected(Failure(QStringLiteral("Invalid username or password")));
    }
    // Answers at once, so that only the checks are held back. Each start gets the same code and
    // secret, which means that the answer to a cancelled attempt cannot be told from a current one
    // by these values.
    QCoro::Task<Result<QuickConnectResult>> initiateQuickConnect(QString) override
    {
        co_return QuickConnectResult{QStringLiteral("ABCDEF"), QStringLiteral("secret")};
    }
    QCoro::Task<Result<AuthResponse>> checkQuickConnect(QString, QString) override
    {
        // Owned by both this coroutine and the list. The waiting side needs the object until the
        // signal comes, and the test still reads `answered` after the coroutine has ended.
        auto check = std::make_shared<HeldCheck>();
        checks.append(check);
        co_await qCoro(check.get(), &HeldCheck::released);
        // Set after resuming and before the result is handed over. Tests therefore wait for this
        // flag and then let events run a little longer, so that the caller has had its chance to
        // act on the answer.
        check->answered = true;
        co_return check->answer;
    }
    // The test that uses this repository fills in its address by hand, so it has no need of a
    // search for servers.
    std::unique_ptr<IServerDiscovery> discoverServers() override { return nullptr; }

    // One entry per check in the order they were asked, and never removed, so the size is the
    // number of checks so far and an index keeps meaning the same check after a cancel.
    QList<std::shared_ptr<HeldCheck>> checks;
};

} // namespace

// A server whose Quick Connect starts and answers every check with `check`.
void routeQuickConnect(FakeMediaServer &server, FakeResponse check)
{
    // The routes follow the path of a sign-in: the public info lets the address step pass, then
    // Quick Connect is reported as enabled, a code is handed out, its state is asked for, and an
    // approved code is traded for a token. Without the first one a test would not get as far as
    // the Quick Connect button.
    server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
    server.route("GET", QStringLiteral("/QuickConnect/Enabled"), FakeResponse::jsonText("true"));
    server.routeFixture("POST", QStringLiteral("/QuickConnect/Initiate"),
                        QStringLiteral("quick_connect_initiate.json"));
    server.route("GET", QStringLiteral("/QuickConnect/Connect"), std::move(check));
    server.routeFixture("POST", QStringLiteral("/Users/AuthenticateWithQuickConnect"),
                        QStringLiteral("authenticate_by_name.json"));
}

// Qt Test runs the private slots without parameters in the order they are declared, and calls a
// slot ending in _data first to fill the rows of the one it is named after. The helpers are either
// outside the slots section or take parameters, so they are not run as tests.
class TestLoginScreens : public QObject {
    Q_OBJECT

    // The steps: list → service choice → address → sign-in.
    void goToServiceChoice(LoginFixture &f)
    {
        // Expects a started fixture that shows the source list. The step changes as soon as the
        // press is handled, while the old and new step are still sliding; waiting for settled() as
        // well keeps the next click from aiming at an item that is still moving. The other goTo
        // helpers wait in the same two stages.
        click(f.window, f.inStep(QStringLiteral("addServerButton")));
        QTRY_COMPARE(f.step(), LoginStep::SelectService);
        QTRY_VERIFY(f.settled());
    }
    void goToAddressStep(LoginFixture &f)
    {
        goToServiceChoice(f);
        click(f.window, f.inStep(QStringLiteral("serviceJellyfin")));
        QTRY_COMPARE(f.step(), LoginStep::JellyfinUrl);
        QTRY_VERIFY(f.settled());
    }
    void goToSignInStep(LoginFixture &f, const QString &address)
    {
        goToAddressStep(f);
        // The sign-in step opens only after the address has passed its check, so the caller must
        // have routed /System/Info/Public on its server, or replaced the repository, before
        // calling this. A server that is not prepared makes the wait below time out.
        setText(f.inStep(QStringLiteral("addressField")), address);
        click(f.window, f.inStep(QStringLiteral("continueButton")));
        QTRY_COMPARE(f.step(), LoginStep::JellyfinLogin);
        QTRY_VERIFY(f.settled());
    }
    // Starts the screen, signs in as far as the Quick Connect dialog and returns it, open.
    QObject *openQuickConnect(LoginFixture &f, FakeMediaServer &server)
    {
        // Starts the fixture itself, so the caller must not do so, and anything that has to be in
        // place before the window opens must be set before this call.
        f.start();
        goToSignInStep(f, server.baseUrl());
        // The dialog is a property of the step, so it can be fetched before it is opened. The
        // pointer is good only as long as the sign-in step lives.
        auto *dialog = f.currentStep()->property("quickConnectDialog").value<QObject *>();
        click(f.window, f.inStep(QStringLiteral("quickConnectButton")));
        // On failure QTRY_VERIFY expands to a bare return, which does not compile in a function
        // that returns a pointer. The lambda returns void and so gives the macro a place to leave
        // from; after a timeout the test is marked as failed and the dialog is returned all the
        // same.
        [&] { QTRY_VERIFY(dialog->property("opened").toBool()); }();
        return dialog;
    }
    void goToFileShareForm(LoginFixture &f, const QString &service)
    {
        // `service` is the object name of the card to press, serviceSftp or serviceFtp. Both cards
        // end on the same step, so reaching it does not prove which of the two was taken.
        goToServiceChoice(f);
        click(f.window, f.inStep(service));
        QTRY_COMPARE(f.step(), LoginStep::FtpSftpForm);
        QTRY_VERIFY(f.settled());
    }
    static void routeJellyfin(FakeMediaServer &server)
    {
        // Covers the two requests of a password sign-in: the address check and the exchange of
        // name and password for a token. A test that needs another answer to the second one routes
        // that path again afterwards.
        server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateByName"),
                            QStringLiteral("authenticate_by_name.json"));
    }

    // The column of the step is at most 400 px wide and centred, and nothing of the step sticks
    // out of it sideways.
    static void checkColumn(LoginFixture &f)
    {
        auto *column = f.item(QStringLiteral("loginColumn"));
        QVERIFY(column);
        const double width = f.window->width();
        // The margin of 48 px comes to 24 px on each side. A window 800 px wide gives min(400,
        // 752) = 400 with the left edge at 200; below 448 px the column shrinks with the window.
        // The edge may be 1 px off for rounding.
        QCOMPARE(column->width(), std::min(400.0, width - 48));
        const auto left = column->mapToScene(QPointF(0, 0)).x();
        QVERIFY2(std::abs(left - (width - column->width()) / 2) <= 1, qPrintable(QString::number(left)));
        // A std::function, because the check has to call itself for the children. A hidden item
        // ends its branch, since its children are hidden too. A failed QVERIFY2 leaves only the
        // call for that one item, so its siblings are still measured and reported.
        std::function<void(QQuickItem *)> check = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            // Measured from the column's left edge, so in a column of 400 px an item may span from
            // -4 to 404. Only the horizontal extent counts here; a step that is too tall is
            // allowed to scroll.
            const auto x = item->mapToItem(column, QPointF(0, 0)).x();
            // Focus rings may reach 3 px out.
            QVERIFY2(x >= -4 && x + item->width() <= column->width() + 4,
                     qPrintable(item->objectName() + QLatin1Char(' ')
                                + QString::fromLatin1(item->metaObject()->className())
                                + QStringLiteral(" x=%1 width=%2").arg(x).arg(item->width())));
            for (auto *child : item->childItems())
                check(child);
        };
        check(f.currentStep());
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::prepareScreenTests();
        // Accessibility is normally switched on when an assistive tool asks for it. No such tool
        // runs with the tests, and they read names, roles and text through it, so it is turned on
        // once before the first of them.
        QAccessible::setActive(true);
    }

    void splashShowsTheIconAndALabelledProgressIndicator()
    {
        // The splash screen is loaded by itself and not through the router, so a bare container
        // with in-memory preferences is enough and no LoginFixture is needed.
        state::Container container(
            {core::sharedPreferencesProvider.overrideWithValue(std::make_shared<storage::InMemoryPreferenceStore>())});
        ScreenHarness harness(container);
        auto *window = harness.showScreen(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/Auth/SplashScreen.qml")));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *icon = findItem(window->contentItem(), QStringLiteral("appIcon"));
        QVERIFY(icon);
        // The icon may load after the window is shown. The pixel comparison at the end needs it
        // drawn, so this waits for the image to be ready before the picture is taken.
        QTRY_COMPARE(icon->property("status").toInt(), 1); // Image.Ready
        auto *progress = findItem(window->contentItem(), QStringLiteral("splashProgress"));
        QCOMPARE(accessibleName(progress), QStringLiteral("Starting Korvel Velmo"));
        QCOMPARE(accessibleRole(progress), QAccessible::Indicator);
        QTest::qWait(300); // the indicator's arc grows, for the picture
        const auto picture = harness.screenshot(window, QStringLiteral("login_splash"));
        // A point near the corner, well away from the icon in the middle, shows the plain
        // background. The scene coordinates of the icon's centre are used as picture coordinates
        // unchanged, which holds as long as the picture has one pixel per scene unit.
        QCOMPARE(QColor(picture.pixel(20, 20)), QColor(QStringLiteral("#111111")));
        // The play mark is drawn in the primary colour in the middle.
        const auto centre = icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2)).toPoint();
        QCOMPARE(QColor(picture.pixel(centre)), QColor(QStringLiteral("#8FCEF3")));
    }

    void withoutSourcesTheListWelcomes()
    {
        LoginFixture f;
        f.start();
        QCOMPARE(f.step(), LoginStep::ServerList);
        // The welcome text and the list of cards are both present in the step and take turns being
        // visible. That is why visibility is compared here and not whether the item can be found.
        QVERIFY(f.inStep(QStringLiteral("welcome"))->isVisible());
        QVERIFY(!f.inStep(QStringLiteral("serverCards"))->isVisible());
        auto *add = f.inStep(QStringLiteral("addServerButton"));
        QCOMPARE(accessibleName(add), QStringLiteral("Añadir nuevo servidor"));
        QCOMPARE(accessibleRole(add), QAccessible::Button);
        QCOMPARE(accessibleName(f.inStep(QStringLiteral("appIcon"))), QStringLiteral("Korvel Velmo"));
        checkColumn(f);
        f.harness->screenshot(f.window, QStringLiteral("login_list_empty"));
    }

    void theListChoosesAndDeletesSources()
    {
        LoginFixture f;
        // The order is container, sources, start: the sources are stored before the window opens,
        // so the list is filled from the beginning and the router has its facts when it picks the
        // first screen.
        f.makeContainer();
        // A name with quotes and markup: shown as it is, never as rich text.
        auto first = jellyfinServer(QStringLiteral("<b>ana</b> 'x'"), QStringLiteral("http://127.0.0.1:8096"),
                                    QStringLiteral("t1"));
        auto second = fileShare(QStringLiteral("nas.local"), ServerType::sftp);
        f.addServer(first);
        f.addServer(second);
        f.start();

        // Follows the model through the rest of the test and fails it when a change breaks the
        // item model rules, for instance when a row disappears without the matching removal
        // signals. The deletion further down is what puts it to work.
        QAbstractItemModelTester tester(f.serverList(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto *card = f.inStep(QStringLiteral("serverCard_0"));
        QVERIFY(card);
        QVERIFY(f.inStep(QStringLiteral("serversHeading"))->isVisible());
        QVERIFY(!f.inStep(QStringLiteral("welcome"))->isVisible());
        auto *name = findItem(card, QStringLiteral("cardTitle"));
        QCOMPARE(name->property("text").toString(), first.name);
        QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(findItem(card, QStringLiteral("cardSubtitle"))->property("text").toString(),
                 QStringLiteral("JELLYFIN • http://127.0.0.1:8096"));
        QCOMPARE(accessibleName(findItem(card, QStringLiteral("chooseArea"))),
                 QStringLiteral("Conectar al servidor JELLYFIN: <b>ana</b> 'x'. Dirección: http://127.0.0.1:8096."));
        auto *sftpCard = f.inStep(QStringLiteral("serverCard_1"));
        QCOMPARE(findItem(sftpCard, QStringLiteral("cardSubtitle"))->property("text").toString(),
                 QStringLiteral("SFTP • sftp://nas.local:22"));
        auto *bin = findItem(card, QStringLiteral("deleteButton"));
        QCOMPARE(accessibleName(bin), QStringLiteral("Eliminar servidor <b>ana</b> 'x'"));
        QCOMPARE(bin->property("tip").toString(), QStringLiteral("Eliminar <b>ana</b> 'x'"));
        checkColumn(f);
        f.harness->screenshot(f.window, QStringLiteral("login_list"));

        // The bin asks first and does not choose the source.
        click(f.window, bin);
        // The message cannot be found until the dialog opens, so it is looked up anew on each try
        // and kept once it is visible. After the dialog has closed the same lookup gives null,
        // which the lines below use as the sign that it is gone.
        QQuickItem *message = nullptr;
        QTRY_VERIFY((message = f.item(QStringLiteral("deleteMessage"))) && message->isVisible());
        QCOMPARE(message->property("text").toString(),
                 QStringLiteral(
                     "¿Estás seguro de que deseas eliminar el servidor '<b>ana</b> 'x'' (http://127.0.0.1:8096)?"));
        QCOMPARE(message->property("textFormat").toInt(), int(Qt::PlainText));
        // The bin lies on a card that can itself be pressed. No active source after the press
        // shows that the click did not reach the choosing area of the card as well.
        QVERIFY(!awaitTask(f.container->future(activeServerIdProvider)));
        QTest::qWait(250); // the dialog's opening animation, for the picture
        f.harness->screenshot(f.window, QStringLiteral("login_delete_confirm"));

        // Cancel, and a press outside the dialog, leave the list as it was.
        click(f.window, f.item(QStringLiteral("cancelDeleteButton")));
        QTRY_VERIFY(!f.item(QStringLiteral("deleteMessage")));
        click(f.window, findItem(f.inStep(QStringLiteral("serverCard_0")), QStringLiteral("deleteButton")));
        QTRY_VERIFY(f.item(QStringLiteral("deleteMessage")) && f.item(QStringLiteral("deleteMessage"))->isVisible());
        // A point in the corner of the window, outside the dialog. It is pressed with mouseClick
        // because there is no item there that click() could be given.
        QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTRY_VERIFY(!f.item(QStringLiteral("deleteMessage")));
        QCOMPARE(f.servers().size(), 2);

        // Confirming removes the source with its secret.
        click(f.window, findItem(f.inStep(QStringLiteral("serverCard_0")), QStringLiteral("deleteButton")));
        QTRY_VERIFY(f.item(QStringLiteral("confirmDeleteButton"))
                    && f.item(QStringLiteral("confirmDeleteButton"))->isVisible());
        click(f.window, f.item(QStringLiteral("confirmDeleteButton")));
        QTRY_COMPARE(f.servers().size(), 1);
        QTRY_VERIFY(!f.item(QStringLiteral("deleteMessage")));
        QVERIFY(!f.credentials->contains(first.id));
        // The cards are numbered by row, so after the first source is removed the SFTP source
        // moves from serverCard_1 to serverCard_0. Waiting for the higher number to vanish comes
        // first; the title compared next would otherwise still belong to the deleted source.
        QTRY_VERIFY(!f.inStep(QStringLiteral("serverCard_1")));
        QCOMPARE(findItem(f.inStep(QStringLiteral("serverCard_0")), QStringLiteral("cardTitle"))
                     ->property("text")
                     .toString(),
                 second.name);
        QCOMPARE(f.step(), LoginStep::ServerList);

        // Choosing the other source makes it active; the router then leaves the login screen
        // and no message is shown.
        click(f.window, findItem(f.inStep(QStringLiteral("serverCard_0")), QStringLiteral("chooseArea")));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        QCOMPARE(awaitTask(f.container->future(activeServerIdProvider)), std::optional<QString>(second.id));
    }

    // The active Jellyfin source's saved sign-in is gone: the user lands on the login and is told
    // why, once per run, instead of a home whose every request fails.
    void aLostSignInIsExplainedOnce()
    {
        LoginFixture f;
        const auto source = jellyfinServer(QStringLiteral("ana"), QStringLiteral("http://media:8096"), QString());
        // Written straight into the preferences instead of through addServer, so that the registry
        // knows the source and has it marked as active while the credential store has no secret
        // for it. That is the state left behind when a saved sign-in is lost.
        awaitTask(f.store->setStringList(sources::keys::configuredServers, {source.toJsonText()}));
        awaitTask(f.store->setString(sources::keys::activeServerId, source.id));
        f.start();
        QTRY_COMPARE(f.location(), QStringLiteral("/login"));
        QTRY_VERIFY2(f.snackText().contains(QStringLiteral("«ana»")), qPrintable(f.snackText()));
        QVERIFY(f.snackText().contains(QStringLiteral("Vuelve a iniciar sesión")));
        QCOMPARE(f.snackCount(), 1);
        QTest::qWait(300); // the snack bar's entrance, for the picture
        f.harness->screenshot(f.window, QStringLiteral("login_lost_sign_in"));

        // Leaving the login and coming back within the run does not tell it again.
        f.container->read(core::routerProvider)->go(QStringLiteral("/home"));
        // The home location is not allowed without a sign-in, so the router leads back here. The
        // short wait after it gives a second message the time to appear before the count is
        // compared.
        QTRY_COMPARE(f.location(), QStringLiteral("/login"));
        QTest::qWait(100);
        QCOMPARE(f.snackCount(), 1);
    }

    // Signed in, the server starts refusing the token (revoked, or the server reset): the app
    // asks to renew that source's sign-in on its sign-in step, and signing in again returns to
    // home with the same source.
    void aRefusedSignInIsRenewedOnItsSignInStep()
    {
        FakeMediaServer server;
        routeJellyfin(server);
        int signIns = 0;
        // Takes the place of the answer routeJellyfin gave for this path. The counter goes up
        // before it is used, so the first sign-in receives token-1 and the second token-2, which
        // lets the server refuse one and accept the other.
        server.route("POST", QStringLiteral("/Users/AuthenticateByName"), [&signIns](const RecordedRequest &) {
            auto answer = FakeMediaServer::fixture(QStringLiteral("authenticate_by_name.json"));
            answer["AccessToken"] = "token-" + std::to_string(++signIns);
            return FakeResponse::json(answer);
        });
        // The first sign-in's token is refused by everything it asks.
        auto refused = std::make_shared<QByteArrayList>(QByteArrayList{"token-1"});
        // Answers the requests that have no route of their own, such as those of the home screen.
        // The list of refused tokens is shared by pointer, so a token appended by the test later
        // on is refused from then on without setting a new handler.
        server.setFallback([refused](const RecordedRequest &request) {
            for (const auto &token : *refused) {
                // The quotes are part of the comparison, so token-1 matches only the whole value
                // and would not match a token-10.
                if (request.header("Authorization")
                        .value_or(QByteArray())
                        .contains(QByteArray("Token=\"" + token + '"')))
                    return FakeResponse::empty(401);
            }
            // With an accepted token the server answers as an empty library: a list without items
            // and a total of 0. That is enough for home to load and stay.
            return FakeResponse::json({{"Items", nlohmann::ordered_json::array()}, {"TotalRecordCount", 0}});
        });
        LoginFixture f;
        f.start();
        goToSignInStep(f, server.baseUrl());
        setText(f.inStep(QStringLiteral("usernameField")), QStringLiteral("ana"));
        setText(f.inStep(QStringLiteral("passwordField")), QStringLiteral("pw"));
        click(f.window, f.inStep(QStringLiteral("connectButton")));

        QTRY_COMPARE(f.location(), QStringLiteral("/login"));
        // The location is /login before the press as well, so the wait that matters is this one:
        // the message can only come after a sign-in whose token was then refused.
        QTRY_VERIFY2(f.snackText().contains(QStringLiteral("ya no acepta el inicio de sesión de «ana (")),
                     qPrintable(f.snackText()));
        QTRY_COMPARE(f.step(), LoginStep::JellyfinLogin);
        QTRY_VERIFY(f.settled());
        // The step opens with the address of the refused source already filled in, so the user is
        // not sent through the service choice and the address step again.
        QVERIFY(accessibleName(f.inStep(QStringLiteral("serverBox"))).contains(server.baseUrl()));
        QTest::qWait(300); // the snack bar's entrance, for the picture
        f.harness->screenshot(f.window, QStringLiteral("login_refused_sign_in"));
        const auto before = f.servers();
        QCOMPARE(before.size(), 1);
        // Becomes null by itself when the screen is destroyed. The last part of the test needs it
        // to tell the next login screen from this one.
        const QPointer<QQuickItem> firstScreen = f.screen();

        // Renewed by keyboard alone: the step opens with the focus in it.
        QTRY_VERIFY(f.inStep(QStringLiteral("quickConnectButton"))->hasActiveFocus());
        auto *user = f.inStep(QStringLiteral("usernameField"));
        // Tab moves on one stop at a time until the focus is within the user name field. The limit
        // of 6 keeps a broken focus chain from looping forever; the check after the loop then
        // reports it.
        for (int i = 0; i < 6 && !inside(f.window->activeFocusItem(), user); ++i)
            QTest::keyClick(f.window, Qt::Key_Tab);
        QVERIFY(inside(f.window->activeFocusItem(), user));
        typeText(f.window, QStringLiteral("ana"));
        QTest::keyClick(f.window, Qt::Key_Return);
        typeText(f.window, QStringLiteral("pw"));
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        const auto after = f.servers();
        QCOMPARE(after.size(), 1);
        // The same id and still a single entry mean that the source was renewed in place. Were it
        // stored under another id, the list would show the same server twice, once with the dead
        // token.
        QCOMPARE(after[0].id, before[0].id);
        QCOMPARE(f.credentials->secret(after[0].id), std::optional<QString>(QStringLiteral("token-2")));
        // Home stays: the new token is accepted.
        QTest::qWait(100);
        QCOMPARE(f.location(), QStringLiteral("/home"));

        // Refused again later in the run: the new login screen tells it too, it does not just
        // open the sign-in step.
        refused->append("token-2");
        // Adding token-2 to the refused ones has no effect until something asks the server again.
        // Invalidating the views makes the app load them anew, and that request runs into the 401.
        f.container->invalidate(library::allUserViewsProvider);
        QTRY_COMPARE(f.location(), QStringLiteral("/login"));
        // Without this wait the lookups below could still find the step and the messages of the
        // old screen while it is on its way out.
        QTRY_VERIFY(firstScreen.isNull()); // the first login screen is gone, not sliding out
        QTRY_COMPARE(f.step(), LoginStep::JellyfinLogin);
        QTRY_COMPARE(f.snackCount(), 1);
        QVERIFY2(f.snackText().contains(QStringLiteral("ya no acepta el inicio de sesión de «ana (")),
                 qPrintable(f.snackText()));
    }

    void aRegistryThatCannotBeReadShowsItsError()
    {
        // A registry whose loading always fails, so that the screen can be seen with an error in
        // place of a list.
        class BrokenRegistry : public ConfiguredServers {
        public:
            QCoro::Task<QList<MediaServer>> build(state::Ref) override
            {
                // The co_return after it is never reached, but it makes the function a coroutine.
                // The exception is then kept in the returned task and comes out where the task is
                // awaited, as it would from a real load; a plain function would throw straight
                // into its caller.
                throw StateError(QStringLiteral("registry unreadable"));
                co_return {};
            }
        };
        LoginFixture f;
        // Assembled by hand instead of with makeContainer, because the registry itself has to be
        // replaced. The store, the credentials and the clock are still those of the fixture, so
        // its helpers keep looking at the same objects the app uses.
        f.container = std::make_unique<state::Container>(
            std::vector<state::Override>{
                core::sharedPreferencesProvider.overrideWithValue(f.store),
                core::credentialStoreProvider.overrideWithValue(f.credentials),
                configuredServersProvider.overrideWith([] { return std::make_shared<BrokenRegistry>(); })},
            f.clock);
        // Takes a reference to the container, so the container has to exist first and must not be
        // replaced while the harness is in use.
        f.harness = std::make_unique<ScreenHarness>(*f.container);
        f.window = f.harness->loadWindow(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/App/Main.qml")));
        QVERIFY(f.window);
        QTRY_COMPARE(f.location(), QStringLiteral("/login"));
        QQuickItem *error = nullptr;
        QTRY_VERIFY((error = f.item(QStringLiteral("serversError"))) && error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("Error: registry unreadable"));
        QVERIFY(!f.item(QStringLiteral("loginScroller"))->isVisible());
    }

    void deletingTheLastSourceShowsTheWelcome()
    {
        LoginFixture f;
        f.makeContainer();
        f.addServer(fileShare(QStringLiteral("nas.local"), ServerType::ftp));
        f.start();
        click(f.window, findItem(f.inStep(QStringLiteral("serverCard_0")), QStringLiteral("deleteButton")));
        QTRY_VERIFY(f.item(QStringLiteral("confirmDeleteButton"))
                    && f.item(QStringLiteral("confirmDeleteButton"))->isVisible());
        click(f.window, f.item(QStringLiteral("confirmDeleteButton")));
        // The welcome has to come back in the running step after the last removal, not just when
        // the screen is opened without sources.
        QTRY_VERIFY(f.inStep(QStringLiteral("welcome"))->isVisible());
        QVERIFY(!f.inStep(QStringLiteral("serverCards"))->isVisible());
        QCOMPARE(f.servers().size(), 0);
    }

    void theSourceListAppliesChangesAsInsertsAndRemovals_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // The number of full resets expected. A reset makes a view drop and rebuild all its cards,
        // so it is accepted only where inserts and removals of rows cannot lead to the new list.
        QTest::addColumn<int>("resets");
        QTest::newRow("first source") << ids("") << ids("a") << 0;
        QTest::newRow("added at the end") << ids("a b") << ids("a b c") << 0;
        QTest::newRow("added between") << ids("a c") << ids("a b c d") << 0;
        QTest::newRow("first removed") << ids("a b c") << ids("b c") << 0;
        QTest::newRow("last one removed") << ids("a") << ids("") << 0;
        // b goes, x is put in front and y at the end, while a and c keep their order. Rows that
        // stay in the same order can be left alone, so this mixed change still needs no reset.
        QTest::newRow("removed and added") << ids("a b c") << ids("x a c y") << 0;
        QTest::newRow("unchanged") << ids("a b") << ids("a b") << 0;
        // The same three ids in another order: nothing was added or removed, yet c now stands
        // before a. This is the case that is answered with a reset.
        QTest::newRow("order changed") << ids("a b c") << ids("c a b") << 1;
    }
    void theSourceListAppliesChangesAsInsertsAndRemovals()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, resets);
        ConfiguredSourcesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<ConfiguredSourceRow> rows;
        for (const auto &id : before)
            rows << row(id);
        // The starting rows are set before the spies are attached, so that the filling itself is
        // not counted as a change.
        model.setRows(rows);
        QCOMPARE(idsOf(model), before);

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy count(&model, &ConfiguredSourcesModel::countChanged);
        rows.clear();
        for (const auto &id : after)
            rows << row(id);
        model.setRows(rows);
        QCOMPARE(idsOf(model), after);
        QCOMPARE(model.rows(), rows);
        QCOMPARE(reset.size(), resets);
        // The count is announced once for the whole change and not for each row. From "a b c" to
        // "x a c y" there are a removal and two inserts but one signal, for 3 to 4; a new order
        // keeps 3 rows and announces nothing.
        QCOMPARE(count.size(), before.size() == after.size() ? 0 : 1);
        QCOMPARE(model.property("count").toInt(), after.size());
    }

    void aRenamedSourceChangesItsRowInPlace()
    {
        ConfiguredSourcesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows({row(QStringLiteral("a")), row(QStringLiteral("b"))});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // Both ids are still there in the same order and only the name of b differs. The row must
        // be updated in place: one dataChanged for row 1 and no insert or removal, so a view can
        // keep its card.
        model.setRows({row(QStringLiteral("a")), row(QStringLiteral("b"), QStringLiteral("Salón"))});
        QCOMPARE(changed.size(), 1);
        // The first argument of dataChanged is the top left index of the changed range.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(inserted.size() + removed.size(), 0);
        const auto index = model.index(1, 0);
        QCOMPARE(index.data(ConfiguredSourcesModel::NameRole).toString(), QStringLiteral("Salón"));
        QCOMPARE(index.data(ConfiguredSourcesModel::UrlRole).toString(), QStringLiteral("http://b"));
        QCOMPARE(index.data(ConfiguredSourcesModel::TypeLabelRole).toString(), QStringLiteral("JELLYFIN"));
        QCOMPARE(model.roleNames().value(ConfiguredSourcesModel::ServerIdRole), QByteArray("serverId"));
    }

    void theFoundServersListEachIdOnceUntilANewSearch()
    {
        DiscoveredServersModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // add() tells whether the server was new. The id alone decides: the third call brings
        // another name and address for a1 and is refused, and the first answer stays in row 0.
        QVERIFY(model.add({QStringLiteral("a1"), QStringLiteral("Salón"), QStringLiteral("http://10.0.0.2:8096")}));
        QVERIFY(model.add({QStringLiteral("b2"), QStringLiteral("Estudio"), QStringLiteral("http://10.0.0.3:8096")}));
        // The same server answering again is not listed twice.
        QVERIFY(!model.add({QStringLiteral("a1"), QStringLiteral("Again"), QStringLiteral("http://x")}));
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0, 0).data(DiscoveredServersModel::NameRole).toString(), QStringLiteral("Salón"));
        QCOMPARE(model.index(1, 0).data(DiscoveredServersModel::AddressRole).toString(),
                 QStringLiteral("http://10.0.0.3:8096"));
        model.clear();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 0);
        model.clear(); // nothing to clear: no reset
        QCOMPARE(reset.size(), 1);
        // After clearing, a1 is accepted again. The ids seen so far are forgotten along with the
        // rows, or a repeated search would leave out the servers already found once.
        QVERIFY(model.add({QStringLiteral("a1"), QStringLiteral("Salón"), QStringLiteral("http://10.0.0.2:8096")}));
        QCOMPARE(model.property("count").toInt(), 1);
    }

    void aDeleteThatCannotBeStoredIsReported()
    {
        LoginFixture f;
        f.makeContainer();
        const auto first =
            jellyfinServer(QStringLiteral("ana"), QStringLiteral("http://127.0.0.1:8096"), QStringLiteral("t1"));
        f.addServer(first);
        f.addServer(fileShare(QStringLiteral("nas.local"), ServerType::sftp));
        f.start();
        QAbstractItemModelTester tester(f.serverList(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Arms a single failure. The write of the first deletion uses it up, which is why the
        // second try further down goes through without anything being switched back.
        f.store->failNextWrite(QStringLiteral("disco lleno"));
        click(f.window, findItem(f.inStep(QStringLiteral("serverCard_0")), QStringLiteral("deleteButton")));
        QTRY_VERIFY(f.item(QStringLiteral("confirmDeleteButton"))
                    && f.item(QStringLiteral("confirmDeleteButton"))->isVisible());
        click(f.window, f.item(QStringLiteral("confirmDeleteButton")));
        QTRY_COMPARE(f.snackText(), QStringLiteral("No se pudo eliminar el servidor: disco lleno"));
        QVERIFY(!f.snackFloating());
        QCOMPARE(f.snackBars()->property("pendingCount").toInt(), 0);
        QTRY_VERIFY(!f.item(QStringLiteral("deleteMessage")));
        QTest::qWait(100); // the snack bar's entrance, for the picture
        f.harness->screenshot(f.window, QStringLiteral("login_delete_failed"));
        // The list shows what is stored: both sources, the secret kept.
        QCOMPARE(f.servers().size(), 2);
        QCOMPARE(f.serverList()->rowCount(), 2);
        QCOMPARE(findItem(f.inStep(QStringLiteral("serverCard_0")), QStringLiteral("cardTitle"))
                     ->property("text")
                     .toString(),
                 first.name);
        QVERIFY(f.credentials->contains(first.id));
        QCOMPARE(f.step(), LoginStep::ServerList);
        // The message stays for 4 s of app time, and that time passes only when the test says so.
        // snackCount counts the messages shown so far, so it is still 1 after the text has gone.
        f.clock->advance(4s);
        QTRY_COMPARE(f.snackText(), QString());
        QCOMPARE(f.snackCount(), 1);

        // The next try goes through.
        click(f.window, findItem(f.inStep(QStringLiteral("serverCard_0")), QStringLiteral("deleteButton")));
        QTRY_VERIFY(f.item(QStringLiteral("confirmDeleteButton"))
                    && f.item(QStringLiteral("confirmDeleteButton"))->isVisible());
        click(f.window, f.item(QStringLiteral("confirmDeleteButton")));
        QTRY_COMPARE(f.serverList()->rowCount(), 1);
        QCOMPARE(f.servers().size(), 1);
        QCOMPARE(f.snackCount(), 1);
    }

    void aChoiceThatCannotBeStoredIsReportedOnce()
    {
        LoginFixture f;
        f.makeContainer();
        const auto share = fileShare(QStringLiteral("nas.local"), ServerType::ftp);
        f.addServer(share);
        f.start();

        f.store->failNextWrite(QStringLiteral("disco lleno"));
        click(f.window, findItem(f.inStep(QStringLiteral("serverCard_0")), QStringLiteral("chooseArea")));
        QTRY_COMPARE(f.snackText(), QStringLiteral("No se pudo seleccionar el servidor: disco lleno"));
        QVERIFY(!f.snackFloating());
        // Nothing pretends to be signed in: the screen stays on the list, nothing is stored.
        QCOMPARE(f.location(), QStringLiteral("/login"));
        QCOMPARE(f.step(), LoginStep::ServerList);
        // The id must not be left half written: after a restart it would make the app take this
        // source as chosen although the user was told that it failed.
        QVERIFY(!f.store->contains(keys::activeServerId));
        QCOMPARE(f.serverList()->rowCount(), 1);
        // The sign-in state may follow the failed write into an error; the same failure is not
        // told a second time.
        QTest::qWait(50);
        QCOMPARE(f.snackCount(), 1);
        // A second message would wait in the queue behind the first and not raise the number
        // shown. Both figures are needed to prove that nothing more was reported.
        QCOMPARE(f.snackBars()->property("pendingCount").toInt(), 0);

        // Choosing again goes through.
        f.clock->advance(4s);
        click(f.window, findItem(f.inStep(QStringLiteral("serverCard_0")), QStringLiteral("chooseArea")));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        QCOMPARE(f.store->getString(keys::activeServerId), std::optional<QString>(share.id));
    }

    void theServiceChoiceLeadsToTheRightStep_data()
    {
        // The two file share rows end on the same step, so the title and the preset port are what
        // tells them apart: 22 with SFTP, 21 with FTP.
        QTest::addColumn<QString>("card");
        QTest::addColumn<LoginStep::Step>("step");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("title");
        QTest::newRow("jellyfin") << "serviceJellyfin" << LoginStep::JellyfinUrl << ""
                                  << "Conectar a Jellyfin";
        QTest::newRow("sftp") << "serviceSftp" << LoginStep::FtpSftpForm << "22"
                              << "Conectar a SFTP";
        QTest::newRow("ftp") << "serviceFtp" << LoginStep::FtpSftpForm << "21"
                             << "Conectar a FTP";
    }
    void theServiceChoiceLeadsToTheRightStep()
    {
        QFETCH(QString, card);
        QFETCH(LoginStep::Step, step);
        QFETCH(QString, port);
        QFETCH(QString, title);
        LoginFixture f;
        f.start();
        goToServiceChoice(f);
        // The Jellyfin card has the keyboard focus once the step is drawn.
        auto *jellyfin = f.inStep(QStringLiteral("serviceJellyfin"));
        QTRY_VERIFY(jellyfin->hasActiveFocus());
        QCOMPARE(accessibleName(jellyfin), QStringLiteral("Jellyfin. Conecta a tu servidor Jellyfin local o remoto."));
        QCOMPARE(accessibleRole(jellyfin), QAccessible::Button);
        QCOMPARE(
            accessibleName(f.inStep(QStringLiteral("serviceSftp"))),
            QStringLiteral("SFTP (SSH). Explora carpetas y reproduce archivos directamente desde tu servidor SFTP."));
        QCOMPARE(accessibleName(f.inStep(QStringLiteral("serviceFtp"))),
                 QStringLiteral("FTP / FTPS. Explora y reproduce vídeos directamente desde un servidor FTP."));
        QCOMPARE(accessibleName(f.inStep(QStringLiteral("backButton"))),
                 QStringLiteral("Volver a la lista de servidores"));
        // The service choice looks the same in all three rows, so it is measured and pictured in
        // one of them only.
        if (card == QStringLiteral("serviceJellyfin")) {
            checkColumn(f);
            f.harness->screenshot(f.window, QStringLiteral("login_select_service"));
        }

        click(f.window, f.inStep(card));
        QTRY_COMPARE(f.step(), step);
        QTRY_VERIFY(f.settled());
        if (step == LoginStep::FtpSftpForm) {
            QCOMPARE(f.currentStep()->property("titleText").toString(), title);
            QCOMPARE(f.inStep(QStringLiteral("portField"))->property("text").toString(), port);
            // The standard port is both the value filled in and the hint, so a user who empties
            // the field can still see it.
            QCOMPARE(f.inStep(QStringLiteral("portField"))->property("hint").toString(), port);
            QCOMPARE(f.inStep(QStringLiteral("rootPathField"))->property("text").toString(), QStringLiteral("/"));
            // Back from the form leads to the service choice, not to the list.
            click(f.window, f.inStep(QStringLiteral("backButton")));
            QTRY_COMPARE(f.step(), LoginStep::SelectService);
        } else {
            click(f.window, f.inStep(QStringLiteral("backButton")));
            QTRY_COMPARE(f.step(), LoginStep::SelectService);
        }
        QTRY_VERIFY(f.settled());
        click(f.window, f.inStep(QStringLiteral("backButton")));
        QTRY_COMPARE(f.step(), LoginStep::ServerList);
    }

    void aStepChangeFadesAndSlidesAndDropsTheOldStep()
    {
        LoginFixture f;
        f.start();
        // Guarded pointers, because the old step is destroyed during the test. The pointer turning
        // null is also the proof that it was dropped and not merely hidden.
        QPointer<QQuickItem> list = f.currentStep();
        click(f.window, f.inStep(QStringLiteral("addServerButton")));
        QPointer<QQuickItem> choice = f.currentStep();
        QVERIFY(choice != list);
        QCOMPARE(choice->objectName(), QStringLiteral("selectService"));
        // Both are on screen while the change runs; the new one comes from the right.
        QCOMPARE(f.switcher()->property("liveCount").toInt(), 2);
        // The fade and the slide are applied to the item that wraps the step, not to the step
        // itself, so the parent is the one to look at. It is read without waiting, straight after
        // the click: given time, the change could be over and the opacity already 1.
        auto *incoming = choice->parentItem();
        QVERIFY(incoming->opacity() < 1);
        QTRY_VERIFY(f.settled());
        QTRY_VERIFY(!list);
        QCOMPARE(incoming->opacity(), 1.0);
        QCOMPARE(incoming->mapToItem(f.switcher(), QPointF(0, 0)).x(), 0.0);
    }

    void theAddressStepChecksTheAddress()
    {
        FakeMediaServer server;
        server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        LoginFixture f;
        f.start();
        goToAddressStep(f);
        auto *field = f.inStep(QStringLiteral("addressField"));
        QCOMPARE(field->property("label").toString(), QStringLiteral("Server address"));
        QCOMPARE(accessibleName(findItem(field, QStringLiteral("input"))), QStringLiteral("Server address"));

        // Blanks only: a message, no request.
        setText(field, QStringLiteral("   "));
        click(f.window, f.inStep(QStringLiteral("continueButton")));
        QTRY_COMPARE(f.snackText(), QStringLiteral("Enter the server address"));
        QVERIFY(!f.snackFloating());
        QCOMPARE(server.requestCount(), 0);
        // The message goes after 4 s.
        f.clock->advance(3900ms);
        QCOMPARE(f.snackText(), QStringLiteral("Enter the server address"));
        // 3.9 s plus 0.2 s makes 4.1 s, just past the limit. The text was still there at 3.9 s, so
        // the pair of checks pins the duration from both sides.
        f.clock->advance(200ms);
        QTRY_COMPARE(f.snackText(), QString());

        // A server without an id fails the check; the field keeps its text.
        FakeMediaServer other;
        // The answer is a success with valid JSON but carries nothing except a name. An address is
        // accepted only when the server also gives its id, so some other web service at that
        // address does not pass for a media server.
        other.route("GET", QStringLiteral("/System/Info/Public"), FakeResponse::json({{"ServerName", "x"}}));
        setText(field, other.baseUrl());
        click(f.window, f.inStep(QStringLiteral("continueButton")));
        QTRY_COMPARE(f.snackText(), QStringLiteral("Could not reach the server: No se pudo validar el servidor"));
        QVERIFY(!f.snackFloating());
        QCOMPARE(field->property("text").toString(), other.baseUrl());
        QCOMPARE(f.step(), LoginStep::JellyfinUrl);
        QVERIFY(f.inStep(QStringLiteral("continueButton"))->isEnabled());
        QTest::qWait(200); // the snack bar's entrance, for the picture
        f.harness->screenshot(f.window, QStringLiteral("login_address_error"));
        f.clock->advance(4s);

        // Blanks around the address are dropped; the action key checks as the button does; the
        // sign-in step gets the address that answered.
        setText(field, QStringLiteral("  127.0.0.1:") + QString::number(server.port()) + QStringLiteral("  "));
        // The key goes to the focused item, so the inner text input is focused and not the field
        // around it. The text set above has no scheme, yet the next step must show exactly
        // server.baseUrl(), so the normalised address is what gets passed on.
        auto *input = findItem(field, QStringLiteral("input"));
        input->forceActiveFocus();
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.step(), LoginStep::JellyfinLogin);
        QTRY_VERIFY(f.settled());
        QVERIFY(accessibleName(f.inStep(QStringLiteral("serverBox"))).contains(server.baseUrl()));
        QCOMPARE(f.inStep(QStringLiteral("serverAddress"))->property("text").toString(), server.baseUrl());
        QCOMPARE(accessibleName(f.inStep(QStringLiteral("serverBox"))),
                 QStringLiteral("Server address: ") + server.baseUrl());

        // Back: the address step starts afresh, with an empty field.
        click(f.window, f.inStep(QStringLiteral("backButton")));
        QTRY_COMPARE(f.step(), LoginStep::JellyfinUrl);
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.inStep(QStringLiteral("addressField"))->property("text").toString(), QString());
    }

    void aCheckThatEndsAfterTheStepIsLeftIsDropped()
    {
        FakeMediaServer server;
        server.route("GET", QStringLiteral("/System/Info/Public"),
                     FakeResponse::fixture(QStringLiteral("system_info_public.json")).withDelay(400ms));
        // The server holds its answer back for 400 ms of real time, long enough to press Back
        // while the check is still running.
        LoginFixture f;
        f.start();
        goToAddressStep(f);
        setText(f.inStep(QStringLiteral("addressField")), server.baseUrl());
        click(f.window, f.inStep(QStringLiteral("continueButton")));
        // The button is disabled while a check runs, so this wait makes sure that Back is pressed
        // in the middle of one.
        QTRY_VERIFY(!f.inStep(QStringLiteral("continueButton"))->isEnabled());
        QPointer<QQuickItem> addressStep = f.currentStep();
        // Back while the check runs: the step goes, and its answer with it.
        click(f.window, f.inStep(QStringLiteral("backButton")));
        QTRY_COMPARE(f.step(), LoginStep::SelectService);
        QTRY_VERIFY(!addressStep);
        // Proves that the request really went out. Without it the test would also pass if the
        // check had never been sent and there were no answer to drop.
        QTRY_COMPARE(server.requestCount(), 1);
        // Longer than the 400 ms delay of the server, so the answer would have arrived by now and
        // would have moved the step or shown a message if anything still listened to it.
        QTest::qWait(600);
        QCOMPARE(f.step(), LoginStep::SelectService);
        QCOMPARE(f.snackCount(), 0);
    }

    void theAddressStepListsTheServersFound()
    {
        FakeMediaServer server;
        server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        LoginFixture f;
        // Set before the start, because the search begins when the address step opens. Three
        // replies come from two ids, so two servers are listed. The first name contains markup,
        // which must be shown as plain text.
        f.responder.replies = {
            DiscoveryResponder::reply(QStringLiteral("a1"), QStringLiteral("<i>Salón</i>"), server.baseUrl()),
            DiscoveryResponder::reply(QStringLiteral("a1"), QStringLiteral("Again"), QStringLiteral("http://x")),
            DiscoveryResponder::reply(QStringLiteral("b2"), QStringLiteral("Estudio"),
                                      QStringLiteral("http://127.0.0.1:1"))};
        f.start();
        goToAddressStep(f);
        auto *model = f.currentStep()->property("model").value<QObject *>();
        QVERIFY(model);
        QAbstractItemModelTester tester(foundServers(model), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // While the search runs, the first server found replaces the progress indicator.
        QTRY_COMPARE(foundServers(model)->rowCount(), 2);
        // The servers are listed while the search is still running: it lasts for 3 s of app time
        // and the clock has not been moved yet.
        QVERIFY(model->property("discovering").toBool());
        QVERIFY(!f.inStep(QStringLiteral("discoveryProgress"))->isVisible());
        auto *first = f.inStep(QStringLiteral("discoveredServer_0"));
        auto *second = f.inStep(QStringLiteral("discoveredServer_1"));
        // One card below the other, each as wide as the column.
        QTRY_VERIFY(second->mapToScene(QPointF(0, 0)).y() >= first->mapToScene(QPointF(0, first->height())).y());
        QCOMPARE(first->width(), f.inStep(QStringLiteral("discoverySection"))->width());
        QCOMPARE(accessibleName(first),
                 QStringLiteral("Servidor encontrado: <i>Salón</i>. Dirección: ") + server.baseUrl()
                     + QLatin1Char('.'));
        QVERIFY(!f.inStep(QStringLiteral("refreshDiscoveryButton"))->isEnabled());
        QCOMPARE(accessibleName(f.inStep(QStringLiteral("refreshDiscoveryButton"))), QStringLiteral("Search again"));
        // Ends the search, and only now may it be started again.
        f.clock->advance(3s);
        QTRY_VERIFY(!model->property("discovering").toBool());
        QVERIFY(f.inStep(QStringLiteral("refreshDiscoveryButton"))->isEnabled());
        checkColumn(f);
        f.harness->screenshot(f.window, QStringLiteral("login_address"));

        // Refresh empties the list and searches again; with no answer, the search ends empty.
        f.responder.replies.clear();
        click(f.window, f.inStep(QStringLiteral("refreshDiscoveryButton")));
        // Compared straight after the click, without waiting: the old servers must go at once,
        // since a list that outlived the press would offer servers that may no longer answer.
        QCOMPARE(foundServers(model)->rowCount(), 0);
        QVERIFY(model->property("discovering").toBool());
        QVERIFY(f.inStep(QStringLiteral("discoveryProgress"))->isVisible());
        QCOMPARE(accessibleName(f.inStep(QStringLiteral("discoveryProgress"))),
                 QStringLiteral("Searching for servers on your network"));
        // One probe per search, so 2 shows that the second one has really gone out. The clock is
        // moved only after that, so the 3 s run from a search that has begun.
        QTRY_COMPARE(f.responder.probes, 2);
        f.clock->advance(3s);
        QTRY_VERIFY(f.inStep(QStringLiteral("noServersFound"))->isVisible());
        QCOMPARE(f.inStep(QStringLiteral("noServersFound"))->property("text").toString(),
                 QStringLiteral("No se encontraron servidores en tu red local."));

        // Picking a found server fills the field and runs the same check.
        f.responder.replies = {
            DiscoveryResponder::reply(QStringLiteral("a1"), QStringLiteral("Salón"), server.baseUrl())};
        // The clock is not advanced after this press, so the server is picked while the search is
        // still going on.
        click(f.window, f.inStep(QStringLiteral("refreshDiscoveryButton")));
        QTRY_VERIFY(f.inStep(QStringLiteral("discoveredServer_0")));
        click(f.window, f.inStep(QStringLiteral("discoveredServer_0")));
        QCOMPARE(f.inStep(QStringLiteral("addressField"))->property("text").toString(), server.baseUrl());
        QTRY_COMPARE(f.step(), LoginStep::JellyfinLogin);
        QTRY_VERIFY(f.settled());
        QVERIFY(accessibleName(f.inStep(QStringLiteral("serverBox"))).contains(server.baseUrl()));
    }

    void passwordSignInReachesHome()
    {
        FakeMediaServer server;
        routeJellyfin(server);
        LoginFixture f;
        f.start();
        goToSignInStep(f, server.baseUrl());
        // The Quick Connect button has the keyboard focus once the step is drawn.
        QTRY_VERIFY(f.inStep(QStringLiteral("quickConnectButton"))->hasActiveFocus());
        QCOMPARE(accessibleName(f.inStep(QStringLiteral("backButton"))), QStringLiteral("Back"));
        checkColumn(f);
        f.harness->screenshot(f.window, QStringLiteral("login_sign_in"));

        // An empty user name is refused by the field; nothing is sent.
        server.clearLog();
        click(f.window, f.inStep(QStringLiteral("connectButton")));
        QCOMPARE(errorText(f.inStep(QStringLiteral("usernameField"))), QStringLiteral("Enter your user name"));
        // The address check had left a request in the log, which was cleared before the press. A
        // count of 0 therefore speaks only of what the press sent.
        QCOMPARE(server.requestCount(), 0);
        f.harness->screenshot(f.window, QStringLiteral("login_sign_in_error"));

        // The user name goes without blanks around it, the password exactly as typed.
        setText(f.inStep(QStringLiteral("usernameField")), QStringLiteral("  ana "));
        setText(f.inStep(QStringLiteral("passwordField")), QStringLiteral(" p w "));
        click(f.window, f.inStep(QStringLiteral("connectButton")));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        const auto request = server.requests("POST", QStringLiteral("/Users/AuthenticateByName"));
        QCOMPARE(request.size(), 1);
        // The whole body is compared as text: "  ana " is sent as "ana", while " p w " keeps its
        // blanks, as they may belong to the password.
        QCOMPARE(request[0].jsonBody().dump(), std::string(R"({"Username":"ana","Pw":" p w "})"));
        const auto servers = f.servers();
        QCOMPARE(servers.size(), 1);
        // The id joins the user id and the address with an @. The same user signing in again at
        // that address meets the same entry, while another address or another user makes a new
        // one.
        QCOMPARE(servers[0].id, QString::fromLatin1(kUserId) + QLatin1Char('@') + server.baseUrl());
        QCOMPARE(f.credentials->secret(servers[0].id), std::optional<QString>(QString::fromLatin1(kToken)));
    }

    void failedSignInsShowFloatingSnackBars()
    {
        FakeMediaServer server;
        server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        server.route("POST", QStringLiteral("/Users/AuthenticateByName"), FakeResponse::empty(401));
        LoginFixture f;
        f.start();
        goToSignInStep(f, server.baseUrl());
        setText(f.inStep(QStringLiteral("usernameField")), QStringLiteral("ana"));
        setText(f.inStep(QStringLiteral("passwordField")), QStringLiteral("wrong"));
        const QString expected = QStringLiteral("Failure(message: Invalid username or password, error: null)");
        // An attempt loads the sign-in state again, not for the first time: the router stays on
        // the login screen (no trip through the splash that would lose the step).
        QStringList visited;
        // Connected only once the sign-in step is reached, so the list holds just the moves caused
        // by the two attempts. It has to be empty at the end: even a short detour that returned to
        // /login would appear in it.
        auto router = f.container->read(core::routerProvider);
        QObject::connect(router.get(), &router::Router::locationChanged, [&] { visited.append(router->location()); });
        // Compared again at the end. The same object shows that the screen was not rebuilt behind
        // an unchanged location.
        QPointer<QQuickItem> screen = f.screen();

        click(f.window, f.inStep(QStringLiteral("connectButton")));
        QTRY_COMPARE(f.snackText(), expected);
        QVERIFY(f.snackFloating());
        QCOMPARE(f.snackCount(), 1);
        QTRY_VERIFY(f.inStep(QStringLiteral("connectButton"))->isEnabled());
        QTest::qWait(200);
        f.harness->screenshot(f.window, QStringLiteral("login_sign_in_failed"));

        // A second failure shows a second message (after the first one's 4 s).
        click(f.window, f.inStep(QStringLiteral("connectButton")));
        QTRY_COMPARE(server.requests("POST", QStringLiteral("/Users/AuthenticateByName")).size(), 2);
        // The first message is still showing, as its 4 s have not passed on the app clock, so the
        // second one waits in the queue. Moving the clock lets the first expire and the second
        // take its place.
        QTRY_COMPARE(f.snackBars()->property("pendingCount").toInt(), 1);
        f.clock->advance(4s);
        QTRY_COMPARE(f.snackCount(), 2);
        QCOMPARE(f.snackText(), expected);
        // The user stays on the step with the values kept.
        QCOMPARE(f.step(), LoginStep::JellyfinLogin);
        QCOMPARE(f.inStep(QStringLiteral("usernameField"))->property("text").toString(), QStringLiteral("ana"));
        QCOMPARE(f.inStep(QStringLiteral("passwordField"))->property("text").toString(), QStringLiteral("wrong"));
        QCOMPARE(f.location(), QStringLiteral("/login"));
        QCOMPARE(visited, QStringList());
        QCOMPARE(f.screen(), screen.data());
    }

    void quickConnectCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        // Only a code of exactly six characters is split, into two groups of three. Five, seven or
        // no characters come back unchanged, so a code of another length is never cut at a place
        // that makes no sense.
        QTest::newRow("six") << "ABCDEF"
                             << "ABC-DEF";
        QTest::newRow("six digits") << "482913"
                                    << "482-913";
        QTest::newRow("five") << "ABCDE"
                              << "ABCDE";
        QTest::newRow("seven") << "ABCDEFG"
                               << "ABCDEFG";
        QTest::newRow("none") << ""
                              << "";
    }
    void quickConnectCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QCOMPARE(formatQuickConnectCode(code), shown);
    }

    void quickConnectSignsInOnceApproved()
    {
        FakeMediaServer server;
        // Read by the route below on each request, so the server can turn from "not yet" to
        // "approved" in the middle of the test.
        bool approved = false;
        server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        server.route("GET", QStringLiteral("/QuickConnect/Enabled"), FakeResponse::jsonText("true"));
        auto initiate = FakeMediaServer::fixture(QStringLiteral("quick_connect_initiate.json"));
        // The code in the JSON file consists of digits; letters are put in its place so that the
        // text expected below can only come from this answer.
        initiate["Code"] = "ABCDEF";
        server.route("POST", QStringLiteral("/QuickConnect/Initiate"), FakeResponse::json(initiate));
        server.route("GET", QStringLiteral("/QuickConnect/Connect"), [&](const RecordedRequest &) {
            return FakeResponse::fixture(approved ? QStringLiteral("quick_connect_authenticated.json")
                                                  : QStringLiteral("quick_connect_initiate.json"));
        });
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateWithQuickConnect"),
                            QStringLiteral("authenticate_by_name.json"));
        LoginFixture f;
        f.start();
        goToSignInStep(f, server.baseUrl());
        auto *step = f.currentStep();
        auto *model = step->property("model").value<QObject *>();
        auto *dialog = step->property("quickConnectDialog").value<QObject *>();
        // Counts what the server has recorded, so it shows the requests actually sent and not what
        // the model believes it is doing.
        const auto checks = [&] { return server.requests("GET", QStringLiteral("/QuickConnect/Connect")).size(); };

        click(f.window, f.inStep(QStringLiteral("quickConnectButton")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *code = f.item(QStringLiteral("quickConnectCode"));
        QCOMPARE(code->property("text").toString(), QStringLiteral("ABC-DEF"));
        QTRY_VERIFY(code->hasActiveFocus());
        QVERIFY(!f.inStep(QStringLiteral("quickConnectButton"))->isEnabled());
        f.harness->screenshot(f.window, QStringLiteral("login_quick_connect"));

        // Every 3 s one check, none before; not approved yet leaves the dialog open.
        f.clock->advance(2900ms);
        QTest::qWait(50);
        QCOMPARE(checks(), 0);
        f.clock->advance(100ms);
        // 2.9 s gave nothing and 0.1 s more completes the first interval of 3 s.
        QTRY_COMPARE(checks(), 1);
        // A tick that falls into a running check is skipped. The clock may move on only after this
        // one has ended, or the second check would not be asked and the count would stay at 1.
        QTRY_VERIFY(!model->property("checking").toBool());
        f.clock->advance(3s);
        QTRY_COMPARE(checks(), 2);
        QTRY_VERIFY(!model->property("checking").toBool());
        QVERIFY(dialog->property("opened").toBool());

        approved = true;
        f.clock->advance(3s);
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        QCOMPARE(server.requests("POST", QStringLiteral("/Users/AuthenticateWithQuickConnect")).size(), 1);
        const auto servers = f.servers();
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers[0].url, server.baseUrl());
        QCOMPARE(f.credentials->secret(servers[0].id), std::optional<QString>(QString::fromLatin1(kToken)));

        // The login screen is gone, and with it the poll.
        QTRY_VERIFY(!f.screen());
        const auto before = checks();
        // Time for ten more ticks. The wait in real time after it lets a stray request reach the
        // server, so that the comparison would notice it.
        f.clock->advance(30s);
        QTest::qWait(100);
        QCOMPARE(checks(), before);
    }

    void quickConnectPollsOneAtATimeAndCancelStopsIt()
    {
        FakeMediaServer server;
        server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        server.route("GET", QStringLiteral("/QuickConnect/Enabled"), FakeResponse::jsonText("true"));
        server.routeFixture("POST", QStringLiteral("/QuickConnect/Initiate"),
                            QStringLiteral("quick_connect_initiate.json"));
        // The server does not answer the state checks.
        server.route("GET", QStringLiteral("/QuickConnect/Connect"), FakeResponse::stall());
        LoginFixture f;
        f.start();
        goToSignInStep(f, server.baseUrl());
        auto *step = f.currentStep();
        auto *model = step->property("model").value<QObject *>();
        auto *dialog = step->property("quickConnectDialog").value<QObject *>();
        const auto checks = [&] { return server.requests("GET", QStringLiteral("/QuickConnect/Connect")).size(); };

        click(f.window, f.inStep(QStringLiteral("quickConnectButton")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(f.item(QStringLiteral("quickConnectCode"))->property("text").toString(), QStringLiteral("482-913"));
        f.clock->advance(3s);
        QTRY_COMPARE(checks(), 1);
        // The first check is still waiting: the next ticks skip their turn.
        QVERIFY(model->property("checking").toBool());
        // Two ticks pass while the first check is unanswered. Were they not skipped, a slow server
        // would collect one more open request every 3 s.
        f.clock->advance(3s);
        f.clock->advance(3s);
        QTest::qWait(100);
        QCOMPARE(checks(), 1);
        QVERIFY(model->property("checking").toBool());
        // `checking` stands for the one request under way, `polling` for the repeated asking as a
        // whole. Skipped ticks leave both on, so asking can go on once an answer comes.
        QVERIFY(model->property("polling").toBool());

        // Cancel: the dialog closes, polling stops at once, the button is enabled again.
        click(f.window, f.item(QStringLiteral("cancelQuickConnectButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(!model->property("polling").toBool());
        QVERIFY(!model->property("quickConnecting").toBool());
        QCOMPARE(model->property("code").toString(), QString());
        QTRY_VERIFY(f.inStep(QStringLiteral("quickConnectButton"))->isEnabled());
        f.clock->advance(30s);
        QTest::qWait(100);
        // Ten intervals after the cancel there is still just the one request from before it.
        QCOMPARE(checks(), 1);

        // A new start polls afresh although the old check never came back; the late answer of
        // the old check, when the server finally drops it, changes nothing.
        click(f.window, f.inStep(QStringLiteral("quickConnectButton")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The check of the cancelled attempt is still open at this point. It must not count as the
        // running check of the new attempt, or this tick would be skipped too.
        f.clock->advance(3s);
        QTRY_COMPARE(checks(), 2);
        // Drops both open requests, the one from the cancelled attempt and the one from the
        // current attempt. Neither failure may close the dialog or end the wait.
        server.closeAllConnections();
        QTest::qWait(200);
        QVERIFY(dialog->property("opened").toBool());
        QVERIFY(model->property("quickConnecting").toBool());
        QCOMPARE(f.location(), QStringLiteral("/login"));
    }

    void quickConnectThatCannotStartSaysWhy()
    {
        FakeMediaServer server;
        server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        server.route("GET", QStringLiteral("/QuickConnect/Enabled"), FakeResponse::jsonText("false"));
        LoginFixture f;
        f.start();
        goToSignInStep(f, server.baseUrl());
        click(f.window, f.inStep(QStringLiteral("quickConnectButton")));
        QTRY_COMPARE(
            f.snackText(),
            QStringLiteral("Could not start Quick Connect: Quick Connect no está habilitado en este servidor"));
        QVERIFY(!f.snackFloating());
        QTRY_VERIFY(f.inStep(QStringLiteral("quickConnectButton"))->isEnabled());
        // The dialog is part of the step from the beginning, so what is checked is that it stays
        // hidden when there is no code to show.
        QVERIFY(!f.currentStep()->property("quickConnectDialog").value<QObject *>()->property("visible").toBool());
    }

    // The approved code's source cannot be stored: the sign-in state carries the failure, the
    // login screen tells it, and polling ends, since every later check would fail the same way.
    void quickConnectEndsWhenTheApprovedSourceCannotBeStored()
    {
        FakeMediaServer server;
        routeQuickConnect(server, FakeResponse::fixture(QStringLiteral("quick_connect_authenticated.json")));
        LoginFixture f;
        auto *dialog = openQuickConnect(f, server);
        auto *model = f.currentStep()->property("model").value<QObject *>();
        const auto checks = [&] { return server.requests("GET", QStringLiteral("/QuickConnect/Connect")).size(); };
        // Switched on only after the sign-in step is reached, so the way there is not disturbed.
        // Unlike a single failed write this one lasts, so a repeated attempt would fail as well.
        f.store->setFailAllWrites(true);
        f.clock->advance(3s);
        QTRY_COMPARE(checks(), 1);

        // Polling stops, the dialog closes, the failure is told once.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(!model->property("polling").toBool());
        QVERIFY(!model->property("quickConnecting").toBool());
        QTRY_VERIFY(f.inStep(QStringLiteral("quickConnectButton"))->isEnabled());
        QTRY_VERIFY2(f.snackText().contains(QStringLiteral("Simulated write failure")), qPrintable(f.snackText()));
        // The token had already arrived when storing failed, so the error text is checked for not
        // repeating it on screen.
        QVERIFY(!f.snackText().contains(QString::fromLatin1(kToken)));
        QTest::qWait(200); // the dialog's exit and the snack bar's entrance, for the picture
        f.harness->screenshot(f.window, QStringLiteral("login_quick_connect_failed"));
        // Ten intervals without a further check show that the asking has ended for good. A second
        // one would trade the code again and bring the same message once more.
        f.clock->advance(30s);
        QTest::qWait(100);
        QCOMPARE(checks(), 1);
        QCOMPARE(f.snackCount(), 1);
        QCOMPARE(f.snackBars()->property("pendingCount").toInt(), 0);
        QCOMPARE(f.location(), QStringLiteral("/login"));
        QCOMPARE(f.step(), LoginStep::JellyfinLogin);
        f.store->setFailAllWrites(false);
        QCOMPARE(f.servers().size(), 0);
    }

    // A check that fails on its way (here a server error) is asked again at the next tick.
    void aFailedCheckIsAskedAgain()
    {
        FakeMediaServer server;
        routeQuickConnect(server, FakeResponse::empty(500));
        LoginFixture f;
        auto *dialog = openQuickConnect(f, server);
        const auto checks = [&] { return server.requests("GET", QStringLiteral("/QuickConnect/Connect")).size(); };
        f.clock->advance(3s);
        QTRY_COMPARE(checks(), 1);
        // Gives the error the time to come back. While the check is still under way the next tick
        // would be skipped, and the second request would not be sent.
        QTest::qWait(50);
        QVERIFY(dialog->property("visible").toBool());
        f.clock->advance(3s);
        QTRY_COMPARE(checks(), 2);
        QCOMPARE(f.snackCount(), 0);
    }

    void lateQuickConnectAnswersAreDropped()
    {
        auto repository = std::make_shared<HeldQuickConnectRepository>();
        LoginFixture f;
        // The provider is typed by the interface, hence the converted pointer. The test keeps its
        // own pointer to the concrete class to reach the held checks. The override has to be
        // registered before the start.
        f.extraOverrides.push_back(
            authRepositoryProvider.overrideWithValue(std::shared_ptr<IAuthRepository>(repository)));
        f.start();
        // Nothing needs to listen at this address, since the repository accepts each one without a
        // request.
        goToSignInStep(f, QStringLiteral("http://127.0.0.1:1"));
        auto *step = f.currentStep();
        auto *model = step->property("model").value<QObject *>();
        auto *dialog = step->property("quickConnectDialog").value<QObject *>();
        const Result<AuthResponse> broken = std::unexpected(Failure(QStringLiteral("Servidor caído")));

        click(f.window, f.inStep(QStringLiteral("quickConnectButton")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        f.clock->advance(3s);
        // This check belongs to the first code and is left unanswered through the cancel below.
        QTRY_COMPARE(repository->checks.size(), 1);
        click(f.window, f.item(QStringLiteral("cancelQuickConnectButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // Started again: the answer to the check of the cancelled code comes now, and would end
        // this wait if it were taken.
        click(f.window, f.inStep(QStringLiteral("quickConnectButton")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        repository->checks[0]->release(broken);
        QTRY_VERIFY(repository->checks[0]->answered);
        QTest::qWait(50);
        QVERIFY(dialog->property("opened").toBool());
        QVERIFY(model->property("polling").toBool());
        QVERIFY(model->property("quickConnecting").toBool());
        QCOMPARE(f.snackCount(), 0);
        // The next tick asks check number two, which belongs to the new attempt. That it comes at
        // all shows that the late answer did not stop the new polling.
        f.clock->advance(3s);
        QTRY_COMPARE(repository->checks.size(), 2);

        // The login screen goes (another way led to a signed-in source) while a check waits;
        // its answer comes to a step that is gone.
        QPointer<QObject> gone = model;
        const auto other = fileShare(QStringLiteral("nas.local"), ServerType::ftp);
        f.addServer(other);
        // Making another stored source active is enough for the router to leave the login screen,
        // with no sign-in taking place on it.
        QVERIFY(awaitTask(f.container->read(activeServerIdProvider.notifier())->setActiveId(other.id)));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        // The answer is released only after the model is destroyed. That is the case under test:
        // the waiting coroutine resumes when the object that asked no longer exists, and must not
        // touch it.
        QTRY_VERIFY(!gone);
        repository->checks[1]->release(broken);
        QTRY_VERIFY(repository->checks[1]->answered);
        f.clock->advance(30s);
        QTest::qWait(50);
        QCOMPARE(repository->checks.size(), 2);
        QCOMPARE(f.location(), QStringLiteral("/home"));
    }

    void theFileShareFormChecksItsFields_data()
    {
        // Three inputs, followed by the message expected at each field. An empty message means
        // that the field is accepted, so each of the port rows also checks that host and user are
        // not blamed for it.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("hostError");
        QTest::addColumn<QString>("portError");
        QTest::addColumn<QString>("userError");
        const QString noHost = QStringLiteral("Introduce la dirección host o IP");
        const QString noPort = QStringLiteral("Introduce el puerto");
        const QString badPort = QStringLiteral("El puerto debe ser un número válido");
        const QString noUser = QStringLiteral("Introduce el usuario");
        QTest::newRow("all empty") << ""
                                   << ""
                                   << "" << noHost << noPort << noUser;
        // Blanks count as empty: the port gets the message for a missing value and not the one for
        // an invalid number.
        QTest::newRow("blanks") << "  "
                                << "  "
                                << "  " << noHost << noPort << noUser;
        QTest::newRow("letters in the port") << "nas"
                                             << "22a"
                                             << "bob"
                                             << "" << badPort << "";
        QTest::newRow("decimal port") << "nas"
                                      << "22.5"
                                      << "bob"
                                      << "" << badPort << "";
        QTest::newRow("port zero") << "nas"
                                   << "0"
                                   << "bob"
                                   << "" << badPort << "";
        // One above the highest port. Together with the rows for 0 and -21 it shows that the range
        // is checked and not merely that the text is a number.
        QTest::newRow("port above 65535") << "nas"
                                          << "65536"
                                          << "bob"
                                          << "" << badPort << "";
        QTest::newRow("negative port") << "nas"
                                       << "-21"
                                       << "bob"
                                       << "" << badPort << "";
        // Too large for a 32-bit integer, so the conversion itself fails. It has to be reported
        // like other bad ports and must not wrap round to some number within the range.
        QTest::newRow("huge port") << "nas"
                                   << "99999999999"
                                   << "bob"
                                   << "" << badPort << "";
    }
    void theFileShareFormChecksItsFields()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, user);
        QFETCH(QString, hostError);
        QFETCH(QString, portError);
        QFETCH(QString, userError);
        LoginFixture f;
        f.start();
        goToFileShareForm(f, QStringLiteral("serviceSftp"));
        setText(f.inStep(QStringLiteral("hostField")), host);
        // Replaces the preset 22, so the rows with an empty port really test an empty field.
        setText(f.inStep(QStringLiteral("portField")), port);
        setText(f.inStep(QStringLiteral("userField")), user);
        click(f.window, f.inStep(QStringLiteral("connectServerButton")));
        // Read straight after the press, since the check needs no request. All three messages
        // appear together, so the user can correct the fields in one go.
        QCOMPARE(errorText(f.inStep(QStringLiteral("hostField"))), hostError);
        QCOMPARE(errorText(f.inStep(QStringLiteral("portField"))), portError);
        QCOMPARE(errorText(f.inStep(QStringLiteral("userField"))), userError);
        // Nothing was added.
        QCOMPARE(f.servers().size(), 0);
        // The form turned the input down before the sign-in state was touched; nothing is being
        // added in the background either.
        QVERIFY(!f.authState().isLoading());
        QCOMPARE(f.step(), LoginStep::FtpSftpForm);
        if (QByteArray(QTest::currentDataTag()) == "all empty") {
            checkColumn(f);
            QTest::qWait(200);
            f.harness->screenshot(f.window, QStringLiteral("login_file_share_errors"));
        }
    }

    void portsThatAreAccepted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        // The text is trimmed and may carry a plus sign: " 21 " gives 21 and "+22" gives 22. The
        // last two rows are the ends of the range, 1 and 65535, and both belong to it.
        QTest::newRow("four digits") << "2222" << 2222;
        QTest::newRow("blanks around") << " 21 " << 21;
        QTest::newRow("plus sign") << "+22" << 22;
        QTest::newRow("lowest") << "1" << 1;
        QTest::newRow("highest") << "65535" << 65535;
    }
    void portsThatAreAccepted()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        // The message and the parsed number come from two functions that must agree: a text
        // without an error message has to yield a port, or the form would go on without one.
        QCOMPARE(fileSharePortError(text), QString());
        QCOMPARE(parseFileSharePort(text), std::optional<int>(port));
    }

    void theFileShareFormAddsASourceThatSurvivesARestart()
    {
        LoginFixture f;
        f.start();
        goToFileShareForm(f, QStringLiteral("serviceSftp"));
        // Blanks and the scheme are removed from the host, which leaves nas.local. The user name
        // is trimmed to bob, the password keeps its blanks, and the empty path becomes "/"; the
        // values after the restart show each of these.
        setText(f.inStep(QStringLiteral("hostField")), QStringLiteral(" sftp://nas.local "));
        setText(f.inStep(QStringLiteral("portField")), QStringLiteral("2222"));
        setText(f.inStep(QStringLiteral("userField")), QStringLiteral(" bob "));
        setText(f.inStep(QStringLiteral("passwordField")), QStringLiteral(" s3cret "));
        setText(f.inStep(QStringLiteral("rootPathField")), QString());
        QTest::qWait(200); // the labels float up, for the picture
        f.harness->screenshot(f.window, QStringLiteral("login_file_share"));
        // The action key of the last field connects as the button does.
        findItem(f.inStep(QStringLiteral("rootPathField")), QStringLiteral("input"))->forceActiveFocus();
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));

        const QString id = QStringLiteral("sftp_nas.local_2222");
        QCOMPARE(f.credentials->secret(id), std::optional<QString>(QStringLiteral(" s3cret ")));
        const auto stored = f.store->getStringList(QStringLiteral("configured_servers"));
        QVERIFY(stored && stored->size() == 1);
        // The preferences hold the source as readable JSON, so the password must not be in it. It
        // is kept in the credential store under the source's id.
        QVERIFY(!stored->at(0).contains(QStringLiteral("s3cret")));

        // Reads everything back from the stores. The password is there again although the stored
        // JSON does not contain it, so it has been joined from the credential store.
        f.restart(QStringLiteral("/home"));
        const auto servers = f.servers();
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers[0].id, id);
        QCOMPARE(servers[0].name, QStringLiteral("SFTP (nas.local)"));
        QCOMPARE(servers[0].url, QStringLiteral("sftp://nas.local:2222"));
        QCOMPARE(servers[0].username, std::optional<QString>(QStringLiteral("bob")));
        QCOMPARE(servers[0].rootPath, std::optional<QString>(QStringLiteral("/")));
        QCOMPARE(servers[0].password, std::optional<QString>(QStringLiteral(" s3cret ")));
        QCOMPARE(awaitTask(f.container->future(activeServerIdProvider)), std::optional<QString>(id));
    }

    void aFileShareThatCannotBeStoredSaysSo()
    {
        LoginFixture f;
        f.start();
        goToFileShareForm(f, QStringLiteral("serviceFtp"));
        setText(f.inStep(QStringLiteral("hostField")), QStringLiteral("nas.local"));
        setText(f.inStep(QStringLiteral("userField")), QStringLiteral("bob"));
        // A password that could not appear in the message by chance.
        setText(f.inStep(QStringLiteral("passwordField")), QStringLiteral("Zq9 share-pass 71"));
        // Here the secret is what cannot be stored, not the source's entry in the preferences. The
        // port field is not filled in by the test, as it already holds its preset.
        f.credentials->failNextWrite();
        click(f.window, f.inStep(QStringLiteral("connectServerButton")));
        // Only the beginning is fixed; what follows is the reason given by the store. The check
        // for the password below is there because of that open part.
        QTRY_VERIFY(f.snackText().startsWith(QStringLiteral("Failure(message: Error al añadir servidor: ")));
        QVERIFY(f.snackFloating());
        QVERIFY(!f.snackText().contains(QStringLiteral("share-pass")));
        QCOMPARE(f.step(), LoginStep::FtpSftpForm);
        QCOMPARE(f.inStep(QStringLiteral("hostField"))->property("text").toString(), QStringLiteral("nas.local"));
        QCOMPARE(f.location(), QStringLiteral("/login"));
    }

    void theKeyboardAloneLeadsFromTheServiceChoiceToHome()
    {
        FakeMediaServer server;
        routeJellyfin(server);
        LoginFixture f;
        f.start();
        goToServiceChoice(f);
        // The key goes to the item that has the focus, and the card gets it only once the step is
        // drawn. Pressing Enter earlier would go nowhere.
        QTRY_VERIFY(f.inStep(QStringLiteral("serviceJellyfin"))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.step(), LoginStep::JellyfinUrl);
        QTRY_VERIFY(f.settled());

        // The address field has the focus: type, Enter.
        auto *address = f.inStep(QStringLiteral("addressField"));
        QTRY_VERIFY(inside(f.window->activeFocusItem(), address));
        typeText(f.window, server.baseUrl());
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.step(), LoginStep::JellyfinLogin);
        QTRY_VERIFY(f.settled());

        // The Quick Connect button has the focus; Tab to the user name, Enter moves on to the
        // password, Enter signs in.
        QTRY_VERIFY(f.inStep(QStringLiteral("quickConnectButton"))->hasActiveFocus());
        auto *user = f.inStep(QStringLiteral("usernameField"));
        for (int i = 0; i < 6 && !inside(f.window->activeFocusItem(), user); ++i)
            QTest::keyClick(f.window, Qt::Key_Tab);
        QVERIFY(inside(f.window->activeFocusItem(), user));
        typeText(f.window, QStringLiteral("ana"));
        QTest::keyClick(f.window, Qt::Key_Return);
        // Read without waiting: Enter has to move the focus at once, since the next characters
        // typed belong to the password and would otherwise be added to the user name.
        QVERIFY(inside(f.window->activeFocusItem(), f.inStep(QStringLiteral("passwordField"))));
        typeText(f.window, QStringLiteral("pw"));
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        const auto request = server.requests("POST", QStringLiteral("/Users/AuthenticateByName"));
        // Enter was pressed twice on this step. A single request shows that the first one only
        // moved the focus on and did not sign in with an empty password.
        QCOMPARE(request.size(), 1);
        QCOMPARE(request[0].jsonBody().dump(), std::string(R"({"Username":"ana","Pw":"pw"})"));
    }

    // Every text field of the step on screen, in tree order.
    static QList<QQuickItem *> textFields(QQuickItem *root)
    {
        QList<QQuickItem *> found;
        // The two classes are compared by name because their headers are not public in Qt Quick.
        // inherits() also matches derived types, so styled text fields are found. An item is added
        // before its children are visited, which gives the order in which the expected names are
        // listed.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
                found.append(item);
            for (auto *child : item->childItems())
                walk(child);
        };
        walk(root);
        return found;
    }

    // Every text field of the step on screen is announced by its label; a password field too,
    // and what is typed into it is handed to assistive tools masked.
    static void checkFieldNames(LoginFixture &f, const QStringList &expected)
    {
        QStringList names;
        for (auto *field : textFields(f.currentStep())) {
            names << accessibleName(field);
            auto *iface = QAccessible::queryAccessibleInterface(field);
            QVERIFY(iface);
            // 0 is the normal echo mode, in which the text is shown as typed; another value marks
            // a field that hides it. A text edit has no such property, reads as 0 and is skipped.
            if (field->property("echoMode").toInt() != 0) {
                field->setProperty("text", QStringLiteral("s3cret"));
                QVERIFY(iface->state().passwordEdit);
                // Six characters typed, six bullets read. The value and the text interface are two
                // separate ways for a tool to get at the content, so both have to be masked.
                QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("●●●●●●"));
                QVERIFY(iface->textInterface());
                QCOMPARE(iface->textInterface()->text(0, 6), QStringLiteral("●●●●●●"));
            }
        }
        QCOMPARE(names, expected);
    }

    void everyTextFieldHasAnAccessibleName()
    {
        FakeMediaServer server;
        server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        LoginFixture f;
        f.start();
        // An empty list means that this step has no text field at all. A field added to it later
        // without a name being listed here fails the test.
        checkFieldNames(f, {});
        goToServiceChoice(f);
        checkFieldNames(f, {});
        click(f.window, f.inStep(QStringLiteral("serviceSftp")));
        QTRY_COMPARE(f.step(), LoginStep::FtpSftpForm);
        QTRY_VERIFY(f.settled());
        checkFieldNames(f,
                        {QStringLiteral("Nombre de la conexión (Opcional)"), QStringLiteral("Host o Dirección IP"),
                         QStringLiteral("Puerto"), QStringLiteral("Usuario"), QStringLiteral("Contraseña"),
                         QStringLiteral("Ruta remota inicial (Opcional)")});
        click(f.window, f.inStep(QStringLiteral("backButton")));
        QTRY_COMPARE(f.step(), LoginStep::SelectService);
        QTRY_VERIFY(f.settled());
        click(f.window, f.inStep(QStringLiteral("serviceJellyfin")));
        QTRY_COMPARE(f.step(), LoginStep::JellyfinUrl);
        QTRY_VERIFY(f.settled());
        checkFieldNames(f, {QStringLiteral("Server address")});
        setText(f.inStep(QStringLiteral("addressField")), server.baseUrl());
        click(f.window, f.inStep(QStringLiteral("continueButton")));
        QTRY_COMPARE(f.step(), LoginStep::JellyfinLogin);
        QTRY_VERIFY(f.settled());
        checkFieldNames(f, {QStringLiteral("User name"), QStringLiteral("Password")});
    }

    void everyStepFitsASmallWindow()
    {
        LoginFixture f;
        // With a width of 800 px the column still has its full 400 px, so it is the height of 600
        // px that puts the steps to the test.
        f.start({800, 600});
        checkColumn(f);
        f.harness->screenshot(f.window, QStringLiteral("login_small_list"));
        goToServiceChoice(f);
        checkColumn(f);
        f.harness->screenshot(f.window, QStringLiteral("login_small_select_service"));
        click(f.window, f.inStep(QStringLiteral("serviceFtp")));
        QTRY_COMPARE(f.step(), LoginStep::FtpSftpForm);
        QTRY_VERIFY(f.settled());
        checkColumn(f);
        // With its error texts the form is taller than the window: the column scrolls, and the
        // button comes into sight when it gets the focus.
        auto *scroller = f.item(QStringLiteral("loginScroller"));
        setText(f.inStep(QStringLiteral("portField")), QString());
        click(f.window, f.inStep(QStringLiteral("connectServerButton")));
        QCOMPARE(errorText(f.inStep(QStringLiteral("portField"))), QStringLiteral("Introduce el puerto"));
        QTRY_VERIFY(scroller->property("contentHeight").toDouble() > scroller->height());
        // Scrolled back to the top for the picture, and so that the move of the focus below has to
        // bring the button into sight by itself.
        scroller->setProperty("contentY", 0);
        QTest::qWait(150);
        f.harness->screenshot(f.window, QStringLiteral("login_small_file_share_top"));
        auto *button = f.inStep(QStringLiteral("connectServerButton"));
        // The focus is put on the last field so that a single Tab leads to the button, as it does
        // for someone who fills in the form by keyboard.
        findItem(f.inStep(QStringLiteral("rootPathField")), QStringLiteral("input"))
            ->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTRY_VERIFY(button->hasActiveFocus());
        // The lower edge in window coordinates. Having the focus is not enough: the whole button
        // must lie above the bottom of the window.
        const auto bottom = button->mapToScene(QPointF(0, button->height())).y();
        QVERIFY2(bottom <= f.window->height(), qPrintable(QString::number(bottom)));
        f.harness->screenshot(f.window, QStringLiteral("login_small_file_share_bottom"));
        click(f.window, f.inStep(QStringLiteral("backButton")));
        QTRY_COMPARE(f.step(), LoginStep::SelectService);
        QTRY_VERIFY(f.settled());
        click(f.window, f.inStep(QStringLiteral("serviceJellyfin")));
        QTRY_COMPARE(f.step(), LoginStep::JellyfinUrl);
        QTRY_VERIFY(f.settled());
        // Nothing answers the search in this test, so when its 3 s are over the step shows the
        // text for an empty result, which is then measured like the rest.
        f.clock->advance(3s);
        QTRY_VERIFY(f.inStep(QStringLiteral("noServersFound"))->isVisible());
        checkColumn(f);
        f.harness->screenshot(f.window, QStringLiteral("login_small_address"));
    }
};

// Supplies main(), which creates the Qt application and runs the slots of the class. The generated
// file is included after it because classes with Q_OBJECT are defined in this source file itself;
// without it the signals and test slots would have no meta-object code to link to.
QTEST_MAIN(TestLoginScreens)
#include "test_login_screens.moc"
