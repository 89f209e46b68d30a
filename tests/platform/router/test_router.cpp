#include "platform/router/router.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velmo;
using namespace velmo::router;

namespace {

QCoro::Task<> storeResult(QCoro::Task<std::any> task, std::optional<std::any> *out)
{
    *out = co_await std::move(task);
}

const QUrl kNotFound(QStringLiteral("qrc:/NotFound.qml"));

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
        QTest::newRow("plain") << "/home" << "/home" << true << "";
        QTest::newRow("query ignored") << "/home" << "/home?tab=2" << true << "";
        QTest::newRow("other path") << "/home" << "/homes" << false << "";
        QTest::newRow("param") << "/detail/:itemId" << "/detail/abc" << true << "abc";
        QTest::newRow("encoded slash") << "/detail/:itemId" << "/detail/%2Fmovies%2Fa%20b.mkv" << true
                                       << "/movies/a b.mkv";
        QTest::newRow("raw slash is another segment") << "/detail/:itemId" << "/detail/a/b" << false << "";
        QTest::newRow("empty param") << "/detail/:itemId" << "/detail/" << false << "";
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
                       {QStringLiteral("/player/:itemId"), QUrl(QStringLiteral("qrc:/Player.qml")),
                        [&](const RoutePage &) { ++exits; }}},
                      kNotFound, {});
        router.go(QStringLiteral("/home"));
        QCOMPARE(router.depth(), 1);
        QVERIFY(!router.pop()); // the last page stays

        std::optional<std::any> result;
        auto waiting = storeResult(router.push(QStringLiteral("/player/42"), std::any(qint64(5000))), &result);
        QCOMPARE(router.location(), QStringLiteral("/player/42"));
        QCOMPARE(*router.currentPage()->extraAs<qint64>(), 5000);
        QCOMPARE(router.currentPage()->param(QStringLiteral("itemId")), QStringLiteral("42"));
        QVERIFY(!result);
        QVERIFY(router.pop(std::any(QStringLiteral("done"))));
        QVERIFY(result);
        QCOMPARE(std::any_cast<QString>(*result), QStringLiteral("done"));
        QCOMPARE(exits, 1);

        // Replacing the stack also leaves the player, once.
        router.pushLocation(QStringLiteral("/player/7"));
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
                      kNotFound, [&](const QString &location) -> std::optional<QString> {
                          if (!signedIn && location != QStringLiteral("/login"))
                              return QStringLiteral("/login");
                          if (signedIn && location == QStringLiteral("/login"))
                              return QStringLiteral("/home");
                          return std::nullopt;
                      });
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
