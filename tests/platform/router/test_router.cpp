#include "platform/router/router.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>

using namespace velmo;
using namespace velmo::router;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(velmo::router::Extra)

namespace {

QCoro::Task<> storeResult(QCoro::Task<std::any> task, std::optional<std::any> *out)
{
    *out = co_await std::move(task);
}

const QUrl kNotFound(QStringLiteral("qrc:/NotFound.qml"));

// A route payload: the item id and an optional count from the extra.
struct ItemArgs {
    QString id;
    std::optional<int> count;
    bool operator==(const ItemArgs &) const = default;
};

ExtraResult<ItemArgs> readItemArgs(const RouteMatch &match, const Extra &extra)
{
    auto count = extra.optionalOf<int>(QStringLiteral("count"), QStringLiteral("a whole number"));
    if (!count)
        return std::unexpected(count.error());
    return ItemArgs{match.params.value(QStringLiteral("id")), *count};
}

// Signed out, everything but "/login" leads there; signed in, "/login" leads home.
Router::Redirect loginRedirect(const bool *signedIn)
{
    return [signedIn](const QString &location) -> std::optional<QString> {
        if (!*signedIn && location != QStringLiteral("/login"))
            return QStringLiteral("/login");
        if (*signedIn && location == QStringLiteral("/login"))
            return QStringLiteral("/home");
        return std::nullopt;
    };
}

} // namespace

class TestRouter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void patternsMatchWholeSegmentsAndDecodeParameters_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("param");
        QTest::newRow("plain") << "/home"
                               << "/home" << true << "";
        QTest::newRow("query ignored") << "/home"
                                       << "/home?tab=2" << true << "";
        QTest::newRow("other path") << "/home"
                                    << "/homes" << false << "";
        QTest::newRow("param") << "/detail/:itemId"
                               << "/detail/abc" << true << "abc";
        QTest::newRow("encoded slash") << "/detail/:itemId"
                                       << "/detail/%2Fmovies%2Fa%20b.mkv" << true << "/movies/a b.mkv";
        QTest::newRow("raw slash is another segment") << "/detail/:itemId"
                                                      << "/detail/a/b" << false << "";
        QTest::newRow("empty param") << "/detail/:itemId"
                                     << "/detail/" << false << "";
    }
    void patternsMatchWholeSegmentsAndDecodeParameters()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, location);
        QFETCH(bool, matches);
        QFETCH(QString, param);
        const auto m = matchPattern(pattern, location);
        QCOMPARE(m.has_value(), matches);
        if (m && !param.isEmpty())
            QCOMPARE(m->params.value(m->params.keys().first()), param);
    }

    void encodeComponentRoundTrips()
    {
        const QString id = QStringLiteral("/Series/Año 1/ep?1&x=2#3.mkv");
        const auto encoded = encodeComponent(id);
        QVERIFY(!encoded.contains(QLatin1Char('/')));
        QVERIFY(!encoded.contains(QLatin1Char('?')));
        QCOMPARE(decodeComponent(encoded), id);
        const auto m = matchPattern(QStringLiteral("/player/:itemId"), QStringLiteral("/player/") + encoded);
        QVERIFY(m);
        QCOMPARE(m->params.value(QStringLiteral("itemId")), id);
    }

    void goPushPopWithExitHooksAndExtras()
    {
        int exits = 0;
        Router router({{QStringLiteral("/home"), QUrl(QStringLiteral("qrc:/Home.qml")), {}},
                       {QStringLiteral("/player/:itemId"),
                        QUrl(QStringLiteral("qrc:/Player.qml")),
                        {},
                        [&](const RoutePage &) { ++exits; }}},
                      kNotFound, {});
        router.go(QStringLiteral("/home"));
        QCOMPARE(router.depth(), 1);
        QVERIFY(!router.pop()); // the last page stays

        std::optional<std::any> result;
        auto waiting = storeResult(router.push(QStringLiteral("/player/42"), std::any(qint64(5000))), &result);
        QCOMPARE(router.location(), QStringLiteral("/player/42"));
        QCOMPARE(*router.currentPage()->extra().as<qint64>(), 5000);
        QCOMPARE(router.currentPage()->param(QStringLiteral("itemId")), QStringLiteral("42"));
        QVERIFY(!result);
        QVERIFY(router.pop(std::any(QStringLiteral("done"))));
        QVERIFY(result);
        QCOMPARE(std::any_cast<QString>(*result), QStringLiteral("done"));
        QCOMPARE(exits, 1);

        // Replacing the stack also leaves the player, once.
        router.push(QStringLiteral("/player/7"));
        router.go(QStringLiteral("/home"));
        QCOMPARE(exits, 2);
        QCOMPARE(router.depth(), 1);

        router.go(QStringLiteral("/nowhere"));
        QCOMPARE(router.currentPage()->screen(), kNotFound);
    }

    void redirectRunsBeforeNavigationAndOnRefresh()
    {
        bool signedIn = false;
        Router router({{QStringLiteral("/login"), QUrl(QStringLiteral("qrc:/Login.qml")), {}},
                       {QStringLiteral("/home"), QUrl(QStringLiteral("qrc:/Home.qml")), {}}},
                      kNotFound, loginRedirect(&signedIn));
        QSignalSpy replaced(&router, &Router::replaced);
        router.go(QStringLiteral("/home"));
        QCOMPARE(router.location(), QStringLiteral("/login"));
        router.refresh(); // nothing changed: stays, no new page
        QCOMPARE(replaced.count(), 1);
        signedIn = true;
        router.refresh();
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QCOMPARE(replaced.count(), 2);
    }

    void extrasAreReadByKindFromCppAndQml_data()
    {
        QTest::addColumn<Extra>("extra");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("durationMs"); // -1: not a duration
        QTest::addColumn<bool>("isText");
        QTest::addColumn<bool>("isMap");

        QTest::newRow("nothing") << Extra() << "nothing" << qint64(-1) << false << false;
        QTest::newRow("QML undefined") << Extra::fromQml(QVariant()) << "nothing" << qint64(-1) << false << false;
        QTest::newRow("QML null") << Extra::fromQml(QVariant::fromValue(nullptr)) << "nothing" << qint64(-1) << false
                                  << false;
        QTest::newRow("seconds") << Extra(std::any(90s)) << "a duration" << qint64(90000) << false << false;
        QTest::newRow("microseconds") << Extra(std::any(2500us)) << "a duration" << qint64(2) << false << false;
        QTest::newRow("hours") << Extra(std::any(1h)) << "a duration" << qint64(3600000) << false << false;
        QTest::newRow("duration inside a QVariant")
            << Extra(std::any(QVariant::fromValue(1500ms))) << "a duration" << qint64(1500) << false << false;
        QTest::newRow("QML number") << Extra::fromQml(QVariant(5000)) << "a number" << qint64(5000) << false << false;
        QTest::newRow("QML fraction") << Extra::fromQml(QVariant(1500.6)) << "a number" << qint64(1501) << false
                                      << false;
        QTest::newRow("QML NaN") << Extra::fromQml(QVariant(qQNaN())) << "a number" << qint64(-1) << false << false;
        // Only QML, which has no duration type, passes durations as numbers.
        QTest::newRow("C++ int") << Extra(std::any(5000)) << "int" << qint64(-1) << false << false;
        QTest::newRow("C++ number in a QVariant")
            << Extra(std::any(QVariant(5000))) << "a number" << qint64(-1) << false << false;
        QTest::newRow("text") << Extra(std::any(QStringLiteral("/a.mkv"))) << "text" << qint64(-1) << true << false;
        QTest::newRow("QML text") << Extra::fromQml(QVariant(QStringLiteral("5000"))) << "text" << qint64(-1) << true
                                  << false;
        QTest::newRow("C++ map") << Extra(std::any(ExtraMap{{QStringLiteral("a"), std::any(1)}})) << "a map"
                                 << qint64(-1) << false << true;
        QTest::newRow("QVariantMap") << Extra(std::any(QVariantMap{{QStringLiteral("a"), 1}})) << "a map" << qint64(-1)
                                     << false << true;
        QTest::newRow("QML list") << Extra::fromQml(QVariantList{1, 2}) << "a list" << qint64(-1) << false << false;
    }
    void extrasAreReadByKindFromCppAndQml()
    {
        QFETCH(Extra, extra);
        QFETCH(QString, kind);
        QFETCH(qint64, durationMs);
        QFETCH(bool, isText);
        QFETCH(bool, isMap);
        QCOMPARE(extra.kind(), kind);
        QCOMPARE(extra.isNone(), kind == QStringLiteral("nothing"));
        QCOMPARE(extra.duration().value_or(-1ms).count(), durationMs);
        QCOMPARE(extra.text().has_value(), isText);
        QCOMPARE(extra.map().has_value(), isMap);
    }

    void jsObjectsAreMapsWhoseEntriesStayQml()
    {
        QJSEngine engine;
        const auto object = engine.evaluate(QStringLiteral("({ start: 5000, path: '/a.mkv', gone: null })"));
        const auto map = Extra::fromQml(QVariant::fromValue(object)).map();
        QVERIFY(map);
        QCOMPARE(map->value(QStringLiteral("start")).duration(), std::optional(5000ms));
        QCOMPARE(map->value(QStringLiteral("path")).text(), std::optional(QStringLiteral("/a.mkv")));
        QVERIFY(map->value(QStringLiteral("gone")).isNone());
        QVERIFY(map->value(QStringLiteral("missing")).isNone());
        QCOMPARE(Extra::fromQml(QVariant::fromValue(engine.evaluate(QStringLiteral("[1, 2]")))).kind(),
                 QStringLiteral("a list"));

        // The same number from a C++ map is no duration.
        const auto cpp = Extra(std::any(ExtraMap{{QStringLiteral("start"), std::any(5000)}})).map();
        QCOMPARE(cpp->value(QStringLiteral("start")).optionalDuration(QStringLiteral("start")).error().message(),
                 QStringLiteral("start must be a duration or nothing, not int"));
    }

    void typeErrorsNameTheKindNeverTheValue()
    {
        const auto error = Extra(std::any(QStringLiteral("token=s3cr3t")))
                               .optionalDuration(QStringLiteral("\"startPosition\""))
                               .error()
                               .message();
        QCOMPARE(error, QStringLiteral("\"startPosition\" must be a duration or nothing, not text"));
    }

    void routesBuildTheirPayloadOrFailTheScreen()
    {
        Router router(
            {{QStringLiteral("/item/:id"), QUrl(QStringLiteral("qrc:/Item.qml")), RoutePayload::of(&readItemArgs), {}},
             {QStringLiteral("/plain"), QUrl(QStringLiteral("qrc:/Plain.qml")), {}, {}}},
            kNotFound, {});
        router.go(QStringLiteral("/item/a%2Fb"), std::any(3));
        auto *page = router.currentPage();
        QVERIFY(page->buildError().isEmpty());
        QVERIFY(page->payloadAs<ItemArgs>());
        QCOMPARE(*page->payloadAs<ItemArgs>(), (ItemArgs{QStringLiteral("a/b"), 3}));
        QVERIFY(!page->payloadAs<QString>());

        router.go(QStringLiteral("/item/c"), QVariant());
        QCOMPARE(*router.currentPage()->payloadAs<ItemArgs>(), (ItemArgs{QStringLiteral("c"), std::nullopt}));

        router.go(QStringLiteral("/item/d"), std::any(QStringLiteral("3")));
        page = router.currentPage();
        QVERIFY(!page->payloadAs<ItemArgs>());
        QVERIFY(!page->payload().isValid());
        QCOMPARE(page->buildError(), QStringLiteral("count must be a whole number or nothing, not text"));
        QCOMPARE(page->screen(), QUrl(QStringLiteral("qrc:/Item.qml"))); // the host shows the failure

        // A route without a payload ignores whatever came along.
        router.go(QStringLiteral("/plain"), std::any(QStringLiteral("x")));
        QVERIFY(router.currentPage()->buildError().isEmpty());
        QVERIFY(!router.currentPage()->payload().isValid());
    }

    void redirectedNavigationLeavesNothingToGoBackTo()
    {
        bool signedIn = true;
        int detailExits = 0;
        Router router({{QStringLiteral("/login"), QUrl(QStringLiteral("qrc:/Login.qml")), {}, {}},
                       {QStringLiteral("/home"), QUrl(QStringLiteral("qrc:/Home.qml")), {}, {}},
                       {QStringLiteral("/detail/:id"),
                        QUrl(QStringLiteral("qrc:/Detail.qml")),
                        {},
                        [&](const RoutePage &) { ++detailExits; }}},
                      kNotFound, loginRedirect(&signedIn));
        router.go(QStringLiteral("/home"));
        router.push(QStringLiteral("/detail/1"));
        QCOMPARE(router.depth(), 2);

        // Signed out while the stack still holds library pages: the redirected push replaces them.
        signedIn = false;
        std::optional<std::any> result;
        auto waiting = storeResult(router.push(QStringLiteral("/detail/2"), std::any(7)), &result);
        QCOMPARE(router.location(), QStringLiteral("/login"));
        QCOMPARE(router.depth(), 1);
        QVERIFY(!router.canPop());
        QCOMPARE(detailExits, 1);
        QVERIFY(result); // the page asked for never opened
        QVERIFY(!result->has_value());
        QVERIFY(router.currentPage()->extra().isNone()); // the extra was the detail's

        // On the login alone, redirected navigations keep that very page.
        auto *login = router.currentPage();
        QSignalSpy replaced(&router, &Router::replaced);
        QSignalSpy pushed(&router, &Router::pushed);
        router.push(QStringLiteral("/detail/3"));
        router.push(QStringLiteral("/home"), QVariant(1));
        router.go(QStringLiteral("/home"));
        QCOMPARE(router.currentPage(), login);
        QCOMPARE(router.depth(), 1);
        QCOMPARE(replaced.count(), 0);
        QCOMPARE(pushed.count(), 0);

        // Signed in, a push of the login lands on home, alone.
        signedIn = true;
        router.refresh();
        router.push(QStringLiteral("/detail/4"));
        router.push(QStringLiteral("/login"));
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QCOMPARE(router.depth(), 1);
        QCOMPARE(detailExits, 2);
    }

    void endlessRedirectsStop()
    {
        Router router({{QStringLiteral("/a"), QUrl(QStringLiteral("qrc:/A.qml")), {}},
                       {QStringLiteral("/b"), QUrl(QStringLiteral("qrc:/B.qml")), {}}},
                      kNotFound, [](const QString &location) -> std::optional<QString> {
                          return location == QStringLiteral("/a") ? QStringLiteral("/b") : QStringLiteral("/a");
                      });
        router.go(QStringLiteral("/a"));
        QCOMPARE(router.depth(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRouter)
#include "test_router.moc"
