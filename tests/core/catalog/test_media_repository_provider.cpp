/*
 * Checks which catalogue the provider builds for the active source, and when it builds a new one
 * or keeps the old. CatalogCell stores a server and makes it active through choose, then
 * repository() awaits the provider's value while a subscription keeps the cell alive. The tests
 * look at the concrete type, its capabilities and the requests that reach the fake servers. A test
 * that wants a certain source has to call choose before repository().
 */
#include "app/core/catalog/ftp_sftp_media_repository.h"
#include "app/core/catalog/media_repository.h"
#include "app/core/catalog/media_repository_provider.h"
#include "app/core/settings/settings_provider.h"
#include "support/fake_media_server.h"
#include "support/sources_fixture.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::test;
using catalog::IMediaRepository;
using catalog::MediaRepository;
using catalog::mediaRepositoryProvider;

namespace {

// The sources fixture with the catalogue cell kept alive, as a screen keeps it.
struct CatalogCell : SourcesFixture {
    using SourcesFixture::SourcesFixture;

    // The first call subscribes and later calls reuse that subscription, so two calls can be
    // compared to see whether the catalogue was rebuilt.
    std::shared_ptr<IMediaRepository> repository()
    {
        if (!watching.active())
            watching = c().listen(mediaRepositoryProvider,
                                  [](const state::AsyncValue<std::shared_ptr<IMediaRepository>> &) {});
        return awaitTask(c().future(mediaRepositoryProvider));
    }
    // The server is added before its id is made active, so the id already names a known source.
    // The function returns void because QVERIFY leaves it with a plain return.
    void choose(const sources::MediaServer &server)
    {
        QVERIFY(awaitTask(registry()->addServer(server)));
        QVERIFY(awaitTask(active()->setActiveId(server.id)));
    }

    // As a member of the derived struct it is destroyed before the SourcesFixture base, so the
    // listening ends first.
    state::Subscription watching;
};

} // namespace

class TestMediaRepositoryProvider : public QObject {
    Q_OBJECT

private slots:
    void aJellyfinSourceGetsTheJellyfinCatalogue()
    {
        FakeMediaServer server;
        server.routeFixture("GET", QStringLiteral("/UserViews"), QStringLiteral("user_views.json"));
        CatalogCell f;
        f.choose(jellyfinServer(QStringLiteral("u7"), server.baseUrl(), QStringLiteral("TOKEN-777")));
        const auto repository = f.repository();
        QVERIFY(std::dynamic_pointer_cast<MediaRepository>(repository));
        QCOMPARE(repository->capabilities(), media::SourceCapabilities::jellyfin());
        // It talks to the active source as its user.
        QVERIFY(awaitTask(repository->getUserViews()));
        const auto request = server.lastRequest();
        QCOMPARE(request->queryValue(QStringLiteral("userId")), std::optional<QString>(QStringLiteral("u7")));
        // The user id travels in the query, the token in the Authorization header.
        QVERIFY(request->header("Authorization")->contains("Token=\"TOKEN-777\""));
    }

    // Callers get a working object even before a source is chosen; the lack of one shows up as a
    // failed result from the call itself.
    void noSourceStillGivesAJellyfinCatalogueThatFails()
    {
        CatalogCell f;
        const auto repository = f.repository();
        QVERIFY(std::dynamic_pointer_cast<MediaRepository>(repository));
        const auto views = awaitTask(repository->getUserViews());
        QVERIFY(!views);
    }

    void aFileShareGetsTheFileShareCatalogue()
    {
        CatalogCell f;
        f.choose(fileShareServer(sources::ServerType::sftp, QStringLiteral("192.168.1.9"), 22, QStringLiteral("ana"),
                                 QStringLiteral("pw")));
        const auto repository = f.repository();
        QVERIFY(std::dynamic_pointer_cast<catalog::FtpSftpMediaRepository>(repository));
        QCOMPARE(repository->capabilities(), media::SourceCapabilities::fileShare());
        const auto views = awaitTask(repository->getUserViews());
        QVERIFY(views);
        // The one view checked here takes its name from the share's type and host.
        QCOMPARE(views->first().name, std::optional<QString>(QStringLiteral("SFTP (192.168.1.9)")));
        // Search gives a failed result with a fixed message, not an empty list, so a screen can
        // tell "not supported" from "nothing found".
        const auto search = awaitTask(repository->searchItems(QStringLiteral("x"), 0));
        QVERIFY(!search);
        QCOMPARE(search.error().message(), QStringLiteral("Search is not supported for this source"));
    }

    void anotherSourceRebuildsTheCatalogue()
    {
        FakeMediaServer first;
        FakeMediaServer second;
        CatalogCell f;
        f.choose(jellyfinServer(QStringLiteral("u1"), first.baseUrl(), QStringLiteral("TOKEN-1")));
        // Holding the old catalogue keeps its memory in use, so the pointer comparison below
        // cannot be misled by a reused address.
        const auto before = f.repository();
        f.choose(jellyfinServer(QStringLiteral("u2"), second.baseUrl(), QStringLiteral("TOKEN-2")));
        const auto after = f.repository();
        QVERIFY(before != after);
        awaitTask(after->getUserViews());
        // Neither choosing a source nor building its catalogue sends a request. The single call
        // reaches the second server alone.
        QCOMPARE(first.requestCount(), 0);
        QCOMPARE(second.requestCount(), 1);
    }

    void theCodecSettingReachesTheSameCatalogue()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        // The setting is stored before the fixture exists, so the catalogue must pick it up when
        // it is built. The stored 1 leads to "hevc".
        QVERIFY(awaitTask(store->setInt(QStringLiteral("pref_transcoding_codec"), 1)));
        CatalogCell f(store);
        const auto repository = std::dynamic_pointer_cast<MediaRepository>(f.repository());
        // Later changes are read through this same pointer, so they must reach the existing
        // object.
        QVERIFY(repository);
        QCOMPARE(repository->preferredCodec(), QStringLiteral("hevc"));

        const auto settings = f.c().read(settings::settingsProvider.notifier());
        QVERIFY(awaitTask(settings->setTranscodingCodec(settings::TranscodingCodec::h264)));
        QCOMPARE(repository->preferredCodec(), QStringLiteral("h264"));
        // A change to an unrelated setting must leave the codec as it was.
        QVERIFY(awaitTask(settings->setThemeMode(settings::ThemeMode::dark)));
        QCOMPARE(repository->preferredCodec(), QStringLiteral("h264"));
        // The setting is called h265, but the catalogue's name for it is "hevc".
        QVERIFY(awaitTask(settings->setTranscodingCodec(settings::TranscodingCodec::h265)));
        QCOMPARE(repository->preferredCodec(), QStringLiteral("hevc"));
        // No rebuild: the cell still holds the same catalogue.
        QCOMPARE(f.repository(), std::static_pointer_cast<IMediaRepository>(repository));
    }
};

QTEST_GUILESS_MAIN(TestMediaRepositoryProvider)
#include "test_media_repository_provider.moc"
