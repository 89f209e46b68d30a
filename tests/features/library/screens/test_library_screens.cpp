#include "library_screens_fixture.h"

using namespace velmo;
using namespace velmo::test;

class TestLibraryScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTests(); }

    void smoke()
    {
        LibraryScreensFixture f;
        f.library.libraries = {{QStringLiteral("lib1"), QStringLiteral("Movies"), QStringLiteral("movies"), FakeLibrary::movies(30)}};
        f.library.latest[QStringLiteral("lib1")] = FakeLibrary::movies(8, QStringLiteral("n"));
        f.start();
        QTest::qWait(1500);
        f.harness->screenshot(f.window, QStringLiteral("smoke"));
        for (const auto &r : f.server.requests())
            qDebug() << r.method << r.target();
        auto *img = f.item(QStringLiteral("artworkImage"));
        qDebug() << "image" << (img ? img->property("source") : QVariant()) << (img ? img->property("status") : QVariant());
    }
};

QTEST_MAIN(TestLibraryScreens)
#include "test_library_screens.moc"
