// The media-session handler is handed the active source's catalogue at start and after every
// change of source.
#include "app/features/player/data/handler/velmo_audio_handler.h"
#include "support/sources_fixture.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::test;

class TestAudioHandler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsTheCatalogueOfTheActiveSource()
    {
        SourcesFixture f;
        const auto jellyfin = jellyfinServer(QStringLiteral("ua"), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("token-aaaa"));
        const auto share = fileShareServer(sources::ServerType::sftp, QStringLiteral("nas"), 22, QStringLiteral("ana"),
                                           QStringLiteral("pass-1"));
        QVERIFY(awaitTask(f.registry()->addServer(jellyfin)));
        QVERIFY(awaitTask(f.registry()->addServer(share)));
        QVERIFY(awaitTask(f.active()->setActiveId(jellyfin.id)));

        const auto handler = awaitTask(f.c().future(player::audioHandlerProvider));
        QTRY_VERIFY(handler->catalog() != nullptr);
        QVERIFY(handler->catalog()->capabilities().supportsServerTranscoding);
        QVERIFY(handler->playbackPreferences() != nullptr);

        QVERIFY(awaitTask(f.active()->setActiveId(share.id)));
        QTRY_VERIFY(handler->catalog()->capabilities().supportsDirectoryBrowsing);
        QVERIFY(!handler->catalog()->capabilities().supportsServerTranscoding);
    }
};

QTEST_GUILESS_MAIN(TestAudioHandler)
#include "test_audio_handler.moc"
