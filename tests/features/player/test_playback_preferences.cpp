// Remembered audio languages: their stored form, per movie and per series.

#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/player/data/playback_preferences_service.h"
#include "app/features/player/data/playback_preferences_service_provider.h"
#include "app/features/player/domain/models/parsed_audio_preference.h"
#include "platform/storage/in_memory_preference_store.h"

#include <QCoroTask>
#include <QTest>

using namespace velmo;
using namespace velmo::player;

using OptionalText = std::optional<QString>;
using OptionalPreference = std::optional<ParsedAudioPreference>;
// Checks how a remembered audio choice, written as "language:place", is parsed, printed and kept.
// The parsing tests call ParsedAudioPreference directly, while the storage tests save through
// PlaybackPreferencesService and read back both through the service and by raw key, so the key
// format is fixed here too. Each storage test builds its own in-memory store, so no saved value
// passes from one to the next. The last test gets the service from a state container whose store
// is overridden.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalPreference)

class PlaybackPreferencesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesStoredTexts_data()
    {
        QTest::addColumn<OptionalText>("stored");
        QTest::addColumn<OptionalPreference>("parsed");
        // Returns the optional type itself, because a test data cell must have exactly the type
        // its column was declared with.
        const auto pref = [](const char *language, int index) {
            return OptionalPreference(ParsedAudioPreference{QString::fromUtf8(language), index});
        };
        QTest::newRow("language and place") << OptionalText(QStringLiteral("spa:2")) << pref("spa", 2);
        QTest::newRow("first place") << OptionalText(QStringLiteral("eng:0")) << pref("eng", 0);
        // An unreadable place costs the place but not the language: "spa:x" gives spa at place 0.
        QTest::newRow("place not a number") << OptionalText(QStringLiteral("spa:x")) << pref("spa", 0);
        QTest::newRow("empty place") << OptionalText(QStringLiteral("spa:")) << pref("spa", 0);
        // 99999999999 is beyond the 32-bit int maximum of 2147483647, so it counts as unreadable
        // and gives 0 rather than a wrapped number.
        QTest::newRow("place too large") << OptionalText(QStringLiteral("spa:99999999999")) << pref("spa", 0);
        QTest::newRow("language alone") << OptionalText(QStringLiteral("spa")) << pref("spa", 0);
        // With two colons the text is not split at all: the whole "a:b:c" becomes the language, at
        // place 0.
        QTest::newRow("more than one colon") << OptionalText(QStringLiteral("a:b:c")) << pref("a:b:c", 0);
        // This optional holds a value, an empty text, and still parses to no preference, just like
        // the absent one in the next row.
        QTest::newRow("empty") << OptionalText(QString()) << OptionalPreference();
        QTest::newRow("none") << OptionalText() << OptionalPreference();
    }

    void parsesStoredTexts()
    {
        QFETCH(OptionalText, stored);
        QFETCH(OptionalPreference, parsed);
        QCOMPARE(ParsedAudioPreference::parse(stored), parsed);
    }

    void textFormIsTheStoredForm()
    {
        const ParsedAudioPreference preference{QStringLiteral("eng"), 1};
        QCOMPARE(preference.toString(), QStringLiteral("eng:1"));
        QCOMPARE(ParsedAudioPreference::parse(preference.toString()), preference);
    }

    void keepsChoicesPerMovieAndPerSeries()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        PlaybackPreferencesService service(store);
        QCOMPARE(service.getMoviePreference(QStringLiteral("m1")), OptionalText());

        QVERIFY(QCoro::waitFor(service.saveMoviePreference(QStringLiteral("m1"), QStringLiteral("spa:1"))));
        QVERIFY(QCoro::waitFor(service.saveSeriesPreference(QStringLiteral("s/1"), QStringLiteral("eng:0"))));

        QCOMPARE(store->getString(QStringLiteral("pref_audio_lang_movie_m1")), OptionalText(QStringLiteral("spa:1")));
        // The id goes into the key as it is, slash included. Escaping it would change the key and
        // lose choices already stored.
        QCOMPARE(store->getString(QStringLiteral("pref_audio_lang_series_s/1")), OptionalText(QStringLiteral("eng:0")));
        QCOMPARE(service.getMoviePreference(QStringLiteral("m1")), OptionalText(QStringLiteral("spa:1")));
        QCOMPARE(service.getSeriesPreference(QStringLiteral("s/1")), OptionalText(QStringLiteral("eng:0")));
        // Movie and series ids live in separate key spaces.
        QCOMPARE(service.getSeriesPreference(QStringLiteral("m1")), OptionalText());
        QCOMPARE(service.getMoviePreference(QStringLiteral("s/1")), OptionalText());

        // A later choice replaces the earlier one.
        QVERIFY(QCoro::waitFor(service.saveMoviePreference(QStringLiteral("m1"), QStringLiteral("eng:0"))));
        QCOMPARE(service.getMoviePreference(QStringLiteral("m1")), OptionalText(QStringLiteral("eng:0")));
    }

    void malformedStoredTextsAreReadLeniently()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        PlaybackPreferencesService service(store);
        QVERIFY(
            QCoro::waitFor(store->setString(QStringLiteral("pref_audio_lang_series_s1"), QStringLiteral("fre:abc"))));
        QVERIFY(QCoro::waitFor(store->setInt(QStringLiteral("pref_audio_lang_movie_m1"), 3)));

        // The service hands over the stored text and parse() supplies the leniency: "fre:abc"
        // keeps fre and falls back to place 0.
        QCOMPARE(ParsedAudioPreference::parse(service.getSeriesPreference(QStringLiteral("s1"))),
                 OptionalPreference(ParsedAudioPreference{QStringLiteral("fre"), 0}));
        // A value of another type is no choice at all.
        QCOMPARE(service.getMoviePreference(QStringLiteral("m1")), OptionalText());
        QCOMPARE(ParsedAudioPreference::parse(service.getMoviePreference(QStringLiteral("m1"))), OptionalPreference());
    }

    void aFailedWriteIsReported()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        PlaybackPreferencesService service(store);
        // Arms one failing write. The save must then resolve to an error that carries the store's
        // reason, and the later read must find nothing stored.
        store->failNextWrite(QStringLiteral("disk full"));
        const auto saved = QCoro::waitFor(service.saveSeriesPreference(QStringLiteral("s1"), QStringLiteral("spa:0")));
        QVERIFY(!saved);
        QVERIFY(saved.error().message().contains(QStringLiteral("disk full")));
        QCOMPARE(service.getSeriesPreference(QStringLiteral("s1")), OptionalText());
    }

    void cellBuildsTheServiceOverThePreferenceStore()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        // The override needs the provider's own pointer type, hence the cast. The test keeps the
        // concrete pointer to look at the raw key that the service wrote.
        state::Container container({core::sharedPreferencesProvider.overrideWithValue(
            std::static_pointer_cast<storage::PreferenceStore>(store))});
        const auto service = QCoro::waitFor(container.future(playbackPreferencesServiceProvider));
        QVERIFY(service);
        QVERIFY(QCoro::waitFor(service->saveSeriesPreference(QStringLiteral("s1"), QStringLiteral("spa:1"))));
        QCOMPARE(store->getString(QStringLiteral("pref_audio_lang_series_s1")), OptionalText(QStringLiteral("spa:1")));
        // The same service for every reader.
        QCOMPARE(QCoro::waitFor(container.future(playbackPreferencesServiceProvider)), service);
    }
};

QTEST_GUILESS_MAIN(PlaybackPreferencesTest)
#include "test_playback_preferences.moc"
