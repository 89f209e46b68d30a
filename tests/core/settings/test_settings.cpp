/*
 * Runs the settings notifier over a preference store and checks both sides: what is stored and
 * what state is published. A test usually seeds an in-memory store, builds a Harness over it,
 * calls a setter and then compares the store, the current state and the list of published states.
 * The rule behind most tests is that a setter stores first and publishes only if the write
 * succeeds. Tables of settings, setters and refused values drive the data-driven tests, so a new
 * setting needs a row in each table that applies to it. One test uses an SQLite file to show that
 * values survive reopening.
 */
#include "app/core/settings/models/skip_mode.h"
#include "app/core/settings/settings_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "platform/storage/in_memory_preference_store.h"
#include "platform/storage/sqlite_preference_store.h"
#include "support/await_task.h"
#include "support/settings_helpers.h"
#include "support/test_env.h"

#include <QtTest>

#include <limits>

using namespace velmo;
using namespace velmo::settings;
using settings::QualityProfile;

namespace {

using Store = storage::InMemoryPreferenceStore;

// A container over the store with settingsProvider kept alive, as the root view keeps it.
struct Harness {
    // The store has to be seeded before this runs if a test wants its values in the first state.
    // The override puts the given store in place of the one the app would load.
    explicit Harness(std::shared_ptr<storage::PreferenceStore> store)
        : container(std::make_unique<state::Container>(
            std::vector<state::Override>{core::sharedPreferencesProvider.overrideWithValue(std::move(store))}))
    {
        // Listening keeps the provider alive and records each later change. The starting state is
        // not recorded, so tests can expect an empty list until a setter succeeds. The callback
        // holds this, so a Harness must stay where it was built.
        watching = container->listen(settingsProvider, [this](const SettingsState &s) { published.append(s); });
        notifier = container->read(settingsProvider.notifier());
    }
    SettingsState state() const { return container->read(settingsProvider); }

    // Members are destroyed in reverse order, so the notifier and the subscription are released
    // before the container they came from.
    std::unique_ptr<state::Container> container;
    state::Subscription watching;
    std::shared_ptr<SettingsNotifier> notifier;
    QList<SettingsState> published;
};

// Picks the store's setter from the variant's type, so the type a test writes is the type that
// gets stored: 2 is stored as an integer, 2.0 as a real and "2" as text. The wrong-type tests
// depend on this.
void seed(Store &store, const QString &key, const QVariant &value)
{
    Result<void> done;
    switch (value.typeId()) {
    case QMetaType::Bool:
        done = test::awaitTask(store.setBool(key, value.toBool()));
        break;
    // Plain int literals and qint64 values both end up as the store's one integer type.
    case QMetaType::Int:
    case QMetaType::LongLong:
        done = test::awaitTask(store.setInt(key, value.toLongLong()));
        break;
    case QMetaType::Double:
        done = test::awaitTask(store.setDouble(key, value.toDouble()));
        break;
    default:
        done = test::awaitTask(store.setString(key, value.toString()));
    }
    // A failed check here marks the test as failed but returns only from this helper; the calling
    // test runs on.
    QVERIFY(done.has_value());
}

// The stored value under a key, whatever its type.
QVariant stored(const storage::PreferenceStore &store, const QString &key)
{
    // Asks the typed getters in turn and returns the first hit. Reals are not asked for, so a key
    // holding one gives an invalid variant, just like an absent key; encodedIn tells those cases
    // apart.
    if (auto b = store.getBool(key))
        return *b;
    if (auto i = store.getInt(key))
        return *i;
    if (auto s = store.getString(key))
        return *s;
    return {};
}

// A stored value with its type: "bool:false", "int:2", "string:mpv", "none".
QString encoded(const QVariant &value)
{
    // Putting the type in the text makes the comparison strict: the integer 1 and the flag true
    // differ, while an int and a qint64 of the same value both become "int:2".
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QStringLiteral("bool:") + (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QStringLiteral("int:") + QString::number(value.toLongLong());
    case QMetaType::Double:
        return QStringLiteral("real:") + QString::number(value.toDouble());
    case QMetaType::QString:
        return QStringLiteral("string:") + value.toString();
    default:
        return QStringLiteral("none");
    }
}

QString encodedIn(const storage::PreferenceStore &store, const QString &key)
{
    // An absent key is settled first, so that "none" means nothing is stored and "other" means
    // something is there that the getters do not read.
    if (!store.contains(key))
        return QStringLiteral("none");
    // Reals are checked here because stored() does not look for them.
    if (const auto d = store.getDouble(key))
        return encoded(*d);
    const QVariant value = stored(store, key);
    return value.isValid() ? encoded(value) : QStringLiteral("other");
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Every setting as the app sees it, written out independently of the settings table: its key,
// how to read it, the values that exercise its encoding and, when the app writes it, how to set
// the value that `valid` encodes.
struct SettingCase {
    const char *name;
    QString key;
    std::function<QString(Harness &)> read; // the current value in text form
    QString defaultText;
    QVariant valid;    // a stored value in the setting's encoding...
    QString validText; // ...and what it reads as
    // Must read as the default, even where its content looks right, such as 6.0 for the preset at
    // position 6.
    QVariant wrongType;
    QVariant outOfRange;                                                   // invalid: a flag has no range
    std::function<QCoro::Task<Result<void>>(SettingsNotifier &)> setValid; // empty: read only
};

// The keys are spelled out here instead of taken from the keys namespace, so a changed key fails
// these tests rather than passing unnoticed; a changed key would lose users' stored values.
const std::vector<SettingCase> &settingCases()
{
    using N = SettingsNotifier;
    // Built once and never changed, so references to its rows stay valid for the whole run. The
    // base preset and the player engine have no setter and end in an empty function. The engine is
    // stored by name, not by position, which is why its out-of-range value is "MPV": names are
    // matched exactly.
    static const std::vector<SettingCase> cases{
        {"subtitle reading",
         QStringLiteral("pref_subtitle_reading"),
         [](Harness &h) { return flagText(h.state().enableSubtitleReading); },
         QStringLiteral("true"),
         false,
         QStringLiteral("false"),
         0,
         {},
         [](N &n) { return n.toggleSubtitleReading(); }},
        {"theme mode", QStringLiteral("pref_theme_mode"), [](Harness &h) { return textForm(h.state().themeMode); },
         QStringLiteral("ThemeMode.system"), 2, QStringLiteral("ThemeMode.dark"), QStringLiteral("dark"), 3,
         [](N &n) { return n.setThemeMode(ThemeMode::dark); }},
        {"layout mode", QStringLiteral("pref_layout_mode"), [](Harness &h) { return textForm(h.state().layoutMode); },
         QStringLiteral("AppLayoutMode.auto"), 1, QStringLiteral("AppLayoutMode.mobile"), true, -1,
         [](N &n) { return n.setLayoutMode(AppLayoutMode::mobile); }},
        {"base preset",
         QStringLiteral("pref_playback_quality"),
         [](Harness &h) { return textForm(h.state().defaultPlaybackQuality); },
         QStringLiteral("QualityProfile.direct"),
         4,
         QStringLiteral("QualityProfile.veryLow"),
         QStringLiteral("veryLow"),
         7,
         {}},
        {"wifi preset", QStringLiteral("pref_wifi_playback_quality"),
         [](Harness &h) { return textForm(h.notifier->wifiPlaybackQuality()); },
         QStringLiteral("QualityProfile.direct"), 6, QStringLiteral("QualityProfile.ask"), 6.0, 7,
         [](N &n) { return n.setWifiPlaybackQuality(QualityProfile::ask); }},
        {"mobile preset", QStringLiteral("pref_mobile_playback_quality"),
         [](Harness &h) { return textForm(h.notifier->mobilePlaybackQuality()); },
         QStringLiteral("QualityProfile.direct"), 3, QStringLiteral("QualityProfile.low"), QStringLiteral("low"), -1,
         [](N &n) { return n.setMobilePlaybackQuality(QualityProfile::low); }},
        {"transcoding codec", QStringLiteral("pref_transcoding_codec"),
         [](Harness &h) { return textForm(h.state().preferredTranscodingCodec); },
         QStringLiteral("TranscodingCodec.h264"), 1, QStringLiteral("TranscodingCodec.h265"), 1.0, 2,
         [](N &n) { return n.setTranscodingCodec(TranscodingCodec::h265); }},
        {"skip intro mode", QStringLiteral("pref_skip_intro_mode"),
         [](Harness &h) { return textForm(h.state().skipIntroMode); }, QStringLiteral("SkipMode.manual"), 2,
         QStringLiteral("SkipMode.auto"), false, 3, [](N &n) { return n.setSkipIntroMode(SkipMode::auto_); }},
        {"player engine",
         QStringLiteral("player_engine"),
         [](Harness &h) { return textForm(h.state().playerEngine); },
         QStringLiteral("PlayerEngineType.mpv"),
         QStringLiteral("mpv"),
         QStringLiteral("PlayerEngineType.mpv"),
         0,
         QStringLiteral("MPV"),
         {}},
        {"auto-play",
         QStringLiteral("pref_autoplay"),
         [](Harness &h) { return flagText(h.state().autoPlayNextEpisode); },
         QStringLiteral("true"),
         false,
         QStringLiteral("false"),
         QStringLiteral("false"),
         {},
         [](N &n) { return n.toggleAutoPlay(); }},
        {"downloads on wifi only",
         QStringLiteral("pref_downloads_wifi_only"),
         [](Harness &h) { return flagText(h.state().downloadsWifiOnly); },
         QStringLiteral("true"),
         false,
         QStringLiteral("false"),
         1,
         {},
         [](N &n) { return n.setDownloadsWifiOnly(false); }},
        {"controls timeout", QStringLiteral("pref_player_controls_timeout"),
         [](Harness &h) { return QString::number(h.state().playerControlsTimeout); }, QStringLiteral("5"), 0,
         QStringLiteral("0"), 12.0, -1, [](N &n) { return n.setPlayerControlsTimeout(0); }},
        {"hardware acceleration",
         QStringLiteral("hardware_acceleration"),
         [](Harness &h) { return flagText(h.state().enableHardwareAcceleration); },
         QStringLiteral("true"),
         false,
         QStringLiteral("false"),
         QStringLiteral("true"),
         {},
         [](N &n) { return n.toggleHardwareAcceleration(); }},
    };
    return cases;
}

const SettingCase &settingCase(const QString &name)
{
    for (const auto &c : settingCases()) {
        if (name == QLatin1String(c.name))
            return c;
    }
    // A misspelt name aborts the run, since there is no row to return a reference to.
    qFatal("no setting case %s", qPrintable(name));
}

// A value outside its setting's range, which the setter refuses before storing anything.
struct RefusedCase {
    const char *name;
    std::function<QCoro::Task<Result<void>>(SettingsNotifier &)> call;
};

const std::vector<RefusedCase> &refusedCases()
{
    // The enum rows cast plain numbers to values that no enumerator has, such as 3 for a theme
    // mode whose positions end at 2. The compiler accepts such casts, so the setters have to check
    // the range themselves.
    static const std::vector<RefusedCase> cases{
        {"timeout INT_MIN",
         [](SettingsNotifier &n) { return n.setPlayerControlsTimeout(std::numeric_limits<int>::min()); }},
        {"theme 3", [](SettingsNotifier &n) { return n.setThemeMode(static_cast<ThemeMode>(3)); }},
        {"layout -1", [](SettingsNotifier &n) { return n.setLayoutMode(static_cast<AppLayoutMode>(-1)); }},
        {"codec 2", [](SettingsNotifier &n) { return n.setTranscodingCodec(static_cast<TranscodingCodec>(2)); }},
        {"skip mode 7", [](SettingsNotifier &n) { return n.setSkipIntroMode(static_cast<SkipMode>(7)); }},
        {"wifi preset 7", [](SettingsNotifier &n) { return n.setWifiPlaybackQuality(static_cast<QualityProfile>(7)); }},
        {"mobile preset -1",
         [](SettingsNotifier &n) { return n.setMobilePlaybackQuality(static_cast<QualityProfile>(-1)); }},
    };
    return cases;
}

// One setter: what it is called with, the key and value it stores, and the state it publishes.
struct SetterCase {
    const char *name;
    std::function<QCoro::Task<Result<void>>(SettingsNotifier &)> call;
    QString key;
    QVariant storedValue;
    // Turns the state before the call into the one expected after it. Tests apply it to a default
    // state, which is what an empty store gives.
    std::function<SettingsState(SettingsState)> change;
};

const std::vector<SetterCase> &setterCases()
{
    // The toggles expect false because each of these flags defaults to true. The two network
    // presets store under keys of their own, yet both publish through the one field
    // defaultPlaybackQuality, which therefore shows whichever preset was set last.
    static const std::vector<SetterCase> cases{
        {"setThemeMode", [](SettingsNotifier &n) { return n.setThemeMode(ThemeMode::dark); }, keys::themeMode(), 2LL,
         [](SettingsState s) { return s.with(&SettingsState::themeMode, ThemeMode::dark); }},
        {"setLayoutMode", [](SettingsNotifier &n) { return n.setLayoutMode(AppLayoutMode::tablet); },
         keys::layoutMode(), 2LL,
         [](SettingsState s) { return s.with(&SettingsState::layoutMode, AppLayoutMode::tablet); }},
        {"setTranscodingCodec", [](SettingsNotifier &n) { return n.setTranscodingCodec(TranscodingCodec::h265); },
         keys::transcodingCodec(), 1LL,
         [](SettingsState s) { return s.with(&SettingsState::preferredTranscodingCodec, TranscodingCodec::h265); }},
        {"setSkipIntroMode", [](SettingsNotifier &n) { return n.setSkipIntroMode(SkipMode::auto_); },
         keys::skipIntroMode(), 2LL,
         [](SettingsState s) { return s.with(&SettingsState::skipIntroMode, SkipMode::auto_); }},
        {"setPlayerControlsTimeout(0)", [](SettingsNotifier &n) { return n.setPlayerControlsTimeout(0); },
         keys::playerControlsTimeout(), 0LL,
         [](SettingsState s) { return s.with(&SettingsState::playerControlsTimeout, 0); }},
        {"setDownloadsWifiOnly", [](SettingsNotifier &n) { return n.setDownloadsWifiOnly(false); },
         keys::downloadsWifiOnly(), false,
         [](SettingsState s) { return s.with(&SettingsState::downloadsWifiOnly, false); }},
        {"setWifiPlaybackQuality(ask)",
         [](SettingsNotifier &n) { return n.setWifiPlaybackQuality(QualityProfile::ask); }, keys::wifiPlaybackQuality(),
         6LL, [](SettingsState s) { return s.with(&SettingsState::defaultPlaybackQuality, QualityProfile::ask); }},
        {"setMobilePlaybackQuality(low)",
         [](SettingsNotifier &n) { return n.setMobilePlaybackQuality(QualityProfile::low); },
         keys::mobilePlaybackQuality(), 3LL,
         [](SettingsState s) { return s.with(&SettingsState::defaultPlaybackQuality, QualityProfile::low); }},
        {"toggleSubtitleReading", [](SettingsNotifier &n) { return n.toggleSubtitleReading(); },
         keys::subtitleReading(), false,
         [](SettingsState s) { return s.with(&SettingsState::enableSubtitleReading, false); }},
        {"toggleAutoPlay", [](SettingsNotifier &n) { return n.toggleAutoPlay(); }, keys::autoPlay(), false,
         [](SettingsState s) { return s.with(&SettingsState::autoPlayNextEpisode, false); }},
        {"toggleHardwareAcceleration", [](SettingsNotifier &n) { return n.toggleHardwareAcceleration(); },
         keys::hardwareAcceleration(), false,
         [](SettingsState s) { return s.with(&SettingsState::enableHardwareAcceleration, false); }},
    };
    return cases;
}

} // namespace

// Each test builds its own store and container, so tests can run alone or in any order.
class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyStoreGivesEveryDefault();
    void basePresetIsTheDefaultOfBothNetworkPresets();
    void outOfRangeOrWrongTypeReadsTheDefault_data();
    void outOfRangeOrWrongTypeReadsTheDefault();
    void setterStoresThenPublishes_data();
    void setterStoresThenPublishes();
    void failedWriteLeavesTheStateUnchanged_data();
    void failedWriteLeavesTheStateUnchanged();
    void stateChangesOnlyAfterTheWriteCompletes();
    void networkPresetsAreReadFromTheStoreEachTime();
    void togglingTwiceRestoresTheFirstValue();
    void settingsPersistAcrossARestart();
    void cellFailsWithoutALoadedStore();
    void labelsAndTextForm();
    void everySettingReadsItsStoredValue_data();
    void everySettingReadsItsStoredValue();
    void everyWrittenSettingStoresItsEncoding_data();
    void everyWrittenSettingStoresItsEncoding();
    void negativeControlsTimeoutIsRefused();
    void outOfRangeValuesAreRefused_data();
    void outOfRangeValuesAreRefused();
    void anySettingCanBeSetByItsField();
};

void TestSettings::emptyStoreGivesEveryDefault()
{
    auto store = std::make_shared<Store>();
    Harness h(store);
    const SettingsState state = h.state();

    QCOMPARE(state.enableSubtitleReading, true);
    QCOMPARE(state.themeMode, ThemeMode::system);
    QCOMPARE(state.layoutMode, AppLayoutMode::auto_);
    QCOMPARE(state.defaultPlaybackQuality, QualityProfile::direct);
    QCOMPARE(state.preferredTranscodingCodec, TranscodingCodec::h264);
    QCOMPARE(state.skipIntroMode, SkipMode::manual);
    QCOMPARE(state.playerEngine, PlayerEngineType::mpv);
    QCOMPARE(state.autoPlayNextEpisode, true);
    QCOMPARE(state.downloadsWifiOnly, true);
    QCOMPARE(state.playerControlsTimeout, 5);
    QCOMPARE(state.enableHardwareAcceleration, true);
    // Comparing with a default-constructed state ties the two sources of defaults together: what
    // reading an empty store gives and what the struct starts with.
    QCOMPARE(state, SettingsState{});

    // The network presets are no part of the state and have to be asked from the notifier.
    QCOMPARE(h.notifier->wifiPlaybackQuality(), QualityProfile::direct);
    QCOMPARE(h.notifier->mobilePlaybackQuality(), QualityProfile::direct);
    QVERIFY(store->keys().isEmpty()); // reading writes nothing
}

void TestSettings::basePresetIsTheDefaultOfBothNetworkPresets()
{
    auto store = std::make_shared<Store>();
    // Position 2 is the medium preset. Only the base key is stored, so both network presets have
    // to fall back to it.
    seed(*store, keys::playbackQuality(), 2);
    Harness h(store);
    QCOMPARE(h.state().defaultPlaybackQuality, QualityProfile::medium);
    QCOMPARE(h.notifier->wifiPlaybackQuality(), QualityProfile::medium);
    QCOMPARE(h.notifier->mobilePlaybackQuality(), QualityProfile::medium);
}

void TestSettings::outOfRangeOrWrongTypeReadsTheDefault_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    // Theme positions run from 0 to 2, so 3 and -1 are the nearest misses on either side.
    QTest::newRow("theme position 3") << keys::themeMode() << QVariant(3);
    QTest::newRow("theme position -1") << keys::themeMode() << QVariant(-1);
    QTest::newRow("theme as text") << keys::themeMode() << QVariant(QStringLiteral("2"));
    // 2.0 would mean dark if reals were converted. The type has to match too, so the default is
    // read.
    QTest::newRow("theme as real") << keys::themeMode() << QVariant(2.0);
    QTest::newRow("layout position 3") << keys::layoutMode() << QVariant(3);
    QTest::newRow("codec position 2") << keys::transcodingCodec() << QVariant(2);
    QTest::newRow("skip mode position 3") << keys::skipIntroMode() << QVariant(3);
    QTest::newRow("skip mode as flag") << keys::skipIntroMode() << QVariant(true);
    QTest::newRow("base preset position 7") << keys::playbackQuality() << QVariant(7);
    QTest::newRow("wifi preset position 99") << keys::wifiPlaybackQuality() << QVariant(99);
    QTest::newRow("mobile preset as text") << keys::mobilePlaybackQuality() << QVariant(QStringLiteral("low"));
    QTest::newRow("engine unknown name") << keys::playerEngine() << QVariant(QStringLiteral("vlc"));
    QTest::newRow("engine as number") << keys::playerEngine() << QVariant(0);
    QTest::newRow("subtitles as number") << keys::subtitleReading() << QVariant(0);
    QTest::newRow("autoplay as text") << keys::autoPlay() << QVariant(QStringLiteral("false"));
    QTest::newRow("wifi only as number") << keys::downloadsWifiOnly() << QVariant(0);
    QTest::newRow("acceleration as text") << keys::hardwareAcceleration() << QVariant(QStringLiteral("no"));
    QTest::newRow("timeout negative") << keys::playerControlsTimeout() << QVariant(-5);
    // 2 to the power of 40 does not fit a 32-bit int. Cut down to its low 32 bits it would become
    // 0, which is a valid timeout, so the range has to be checked before narrowing.
    QTest::newRow("timeout huge") << keys::playerControlsTimeout() << QVariant(qint64(1) << 40);
    QTest::newRow("timeout as text") << keys::playerControlsTimeout() << QVariant(QStringLiteral("10"));
}

void TestSettings::outOfRangeOrWrongTypeReadsTheDefault()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    auto store = std::make_shared<Store>();
    seed(*store, key, value);
    Harness h(store);
    // The whole state is compared, so a bad value must neither show up in its own field nor
    // disturb another one. A bad preset would not show here, hence the two getters below.
    QCOMPARE(h.state(), SettingsState{});
    QCOMPARE(h.notifier->wifiPlaybackQuality(), QualityProfile::direct);
    QCOMPARE(h.notifier->mobilePlaybackQuality(), QualityProfile::direct);
}

void TestSettings::setterStoresThenPublishes_data()
{
    // The rows hold functions, which are no table column types, so only the index travels and the
    // test looks the row up again.
    QTest::addColumn<int>("index");
    for (int i = 0; i < static_cast<int>(setterCases().size()); ++i)
        QTest::newRow(setterCases()[i].name) << i;
}

void TestSettings::setterStoresThenPublishes()
{
    QFETCH(int, index);
    const auto &c = setterCases()[index];
    auto store = std::make_shared<Store>();
    Harness h(store);

    const auto result = test::awaitTask(c.call(*h.notifier));
    QVERIFY(result.has_value());
    QCOMPARE(stored(*store, c.key), c.storedValue);
    QCOMPARE(store->keys(), QStringList{c.key}); // that key only
    // Exactly one state is published, and it differs from the default only in the changed field. A
    // setter that published twice, or published an intermediate state, would fail here.
    QCOMPARE(h.published, QList<SettingsState>{c.change(SettingsState{})});
    QCOMPARE(h.state(), c.change(SettingsState{}));
}

void TestSettings::failedWriteLeavesTheStateUnchanged_data()
{
    // Reuses the rows of the success test, so each setter is also tried with a failing write. The
    // columns are added to the table of the test now running.
    setterStoresThenPublishes_data();
}

void TestSettings::failedWriteLeavesTheStateUnchanged()
{
    QFETCH(int, index);
    const auto &c = setterCases()[index];
    auto store = std::make_shared<Store>();
    Harness h(store);

    // Arms the failure for the next write only, so it has to come right before the setter call.
    store->failNextWrite(QStringLiteral("disk full"));
    const auto result = test::awaitTask(c.call(*h.notifier));
    QVERIFY(!result.has_value());
    // The store's own message must reach the caller unchanged.
    QCOMPARE(result.error().message(), QStringLiteral("disk full"));
    QCOMPARE(h.state(), SettingsState{});
    QVERIFY(h.published.isEmpty());
    QVERIFY(!store->contains(c.key));
    // The presets are read from the store, so a write that failed must leave them at their default
    // as well.
    QCOMPARE(h.notifier->wifiPlaybackQuality(), QualityProfile::direct);
    QCOMPARE(h.notifier->mobilePlaybackQuality(), QualityProfile::direct);
}

void TestSettings::stateChangesOnlyAfterTheWriteCompletes()
{
    auto store = std::make_shared<Store>();
    Harness h(store);
    // Holding back the write opens the gap between calling the setter and finishing it, which is
    // otherwise too short to observe.
    store->pauseWrites();
    auto write = h.notifier->setThemeMode(ThemeMode::light);
    // The setter has started but waits for the store. Until the write completes, neither the state
    // nor the list of published states may show the new theme.
    QVERIFY(!write.isReady());
    QCOMPARE(h.state().themeMode, ThemeMode::system);
    QVERIFY(h.published.isEmpty());
    store->resumeWrites();
    // The task is moved into the wait, so write must not be used after this line.
    QVERIFY(test::awaitTask(std::move(write)).has_value());
    QCOMPARE(h.state().themeMode, ThemeMode::light);
    QCOMPARE(h.published.size(), 1);
}

void TestSettings::networkPresetsAreReadFromTheStoreEachTime()
{
    auto store = std::make_shared<Store>();
    Harness h(store);
    auto &notifier = h.notifier;
    QVERIFY(test::awaitTask(notifier->setWifiPlaybackQuality(QualityProfile::ask)).has_value());
    QCOMPARE(notifier->wifiPlaybackQuality(), QualityProfile::ask);
    // Setting one network preset must not leak into the other, although both publish through the
    // same state field.
    QCOMPARE(notifier->mobilePlaybackQuality(), QualityProfile::direct);
    QVERIFY(!store->contains(keys::mobilePlaybackQuality()));

    // Written behind the notifier's back: still seen, since the presets are not cached.
    seed(*store, keys::mobilePlaybackQuality(), 5);
    // Position 5 is the minimal preset. The value was stored without any setter call, so only a
    // fresh read of the store can return it.
    QCOMPARE(notifier->mobilePlaybackQuality(), QualityProfile::minimal);
}

void TestSettings::togglingTwiceRestoresTheFirstValue()
{
    auto store = std::make_shared<Store>();
    Harness h(store);
    QVERIFY(test::awaitTask(h.notifier->toggleAutoPlay()).has_value());
    QCOMPARE(h.state().autoPlayNextEpisode, false);
    // The first toggle starts from the default true with nothing stored, and has to store the
    // opposite of what was read.
    QCOMPARE(store->getBool(keys::autoPlay()), false);
    QVERIFY(test::awaitTask(h.notifier->toggleAutoPlay()).has_value());
    QCOMPARE(h.state().autoPlayNextEpisode, true);
    // Going back to the default stores true explicitly instead of removing the key.
    QCOMPARE(store->getBool(keys::autoPlay()), true);
}

void TestSettings::settingsPersistAcrossARestart()
{
    // Gives the test directories of its own, so the database does not touch real user files. It is
    // declared first and so outlives both stores.
    test::IsolatedUserDirs dirs;
    const QString path = dirs.root() + QStringLiteral("/prefs.sqlite");
    // Declared outside the block, because it has to survive the first store and container and be
    // compared with what the second pair reads.
    SettingsState expected;
    {
        // The block ends the life of this container and store before the file is opened again, so
        // the second read cannot be served from their memory.
        std::shared_ptr<storage::PreferenceStore> store = test::awaitTask(storage::SqlitePreferenceStore::open(path));
        Harness h(store);
        auto &notifier = h.notifier;
        QVERIFY(test::awaitTask(notifier->setThemeMode(ThemeMode::dark)).has_value());
        QVERIFY(test::awaitTask(notifier->setLayoutMode(AppLayoutMode::mobile)).has_value());
        QVERIFY(test::awaitTask(notifier->setTranscodingCodec(TranscodingCodec::h265)).has_value());
        QVERIFY(test::awaitTask(notifier->setSkipIntroMode(SkipMode::disabled)).has_value());
        QVERIFY(test::awaitTask(notifier->setPlayerControlsTimeout(12)).has_value());
        QVERIFY(test::awaitTask(notifier->setDownloadsWifiOnly(false)).has_value());
        QVERIFY(test::awaitTask(notifier->setWifiPlaybackQuality(QualityProfile::high)).has_value());
        QVERIFY(test::awaitTask(notifier->setMobilePlaybackQuality(QualityProfile::veryLow)).has_value());
        QVERIFY(test::awaitTask(notifier->toggleSubtitleReading()).has_value());
        QVERIFY(test::awaitTask(notifier->toggleAutoPlay()).has_value());
        QVERIFY(test::awaitTask(notifier->toggleHardwareAcceleration()).has_value());
        // defaultPlaybackQuality is veryLow at this point, as the mobile preset was set after the
        // wifi one. That field is the one that will differ after the restart.
        expected = h.state();
    }

    std::shared_ptr<storage::PreferenceStore> store = test::awaitTask(storage::SqlitePreferenceStore::open(path));
    Harness h(store);
    const SettingsState restarted = h.state();
    // The presets are outside the snapshot: after a restart defaultPlaybackQuality is the
    // base key's value again, not the last preset set.
    QCOMPARE(restarted, expected.with(&SettingsState::defaultPlaybackQuality, QualityProfile::direct));
    // Spelled-out values guard against both snapshots being wrong in the same way, for instance if
    // nothing had been stored at all.
    QCOMPARE(restarted.themeMode, ThemeMode::dark);
    QCOMPARE(restarted.playerControlsTimeout, 12);
    QCOMPARE(restarted.enableHardwareAcceleration, false);
    // The presets themselves do persist, each under its own key, though the state no longer shows
    // either of them.
    QCOMPARE(h.notifier->wifiPlaybackQuality(), QualityProfile::high);
    QCOMPARE(h.notifier->mobilePlaybackQuality(), QualityProfile::veryLow);
}

void TestSettings::cellFailsWithoutALoadedStore()
{
    state::Container container({core::sharedPreferencesProvider.overrideWith(
        [](state::Ref) -> QCoro::Task<std::shared_ptr<storage::PreferenceStore>> {
            // The co_return below is never reached, but it makes the lambda a coroutine. The
            // exception then ends up in the task, as with a real failed load, instead of leaving
            // the call itself.
            throw Error(QStringLiteral("cannot read preferences"));
            co_return std::shared_ptr<storage::PreferenceStore>();
        })});
    // Settings are read synchronously and need a loaded store. Without one, the read throws a
    // StateError rather than falling back to defaults.
    QVERIFY_THROWS_EXCEPTION(StateError, container.read(settingsProvider));
}

void TestSettings::labelsAndTextForm()
{
    QCOMPARE(label(SkipMode::disabled), QStringLiteral("Desactivado"));
    QCOMPARE(label(SkipMode::manual), QStringLiteral("Manual"));
    // The label contains a non-ASCII letter, so it is decoded from UTF-8 explicitly.
    QCOMPARE(label(SkipMode::auto_), QString::fromUtf8("Automático"));
    // The enumerator carries an underscore because auto is a C++ keyword; its name must not.
    QCOMPARE(name(AppLayoutMode::auto_), QStringLiteral("auto"));

    // Fixes the order and the spelling of the fields, so a new field in the state has to be added
    // here too if toString prints it.
    QCOMPARE(SettingsState{}.toString(),
             QStringLiteral("SettingsState(enableSubtitleReading: true, themeMode: ThemeMode.system, "
                            "layoutMode: AppLayoutMode.auto, defaultPlaybackQuality: QualityProfile.direct, "
                            "preferredTranscodingCodec: TranscodingCodec.h264, skipIntroMode: SkipMode.manual, "
                            "playerEngine: PlayerEngineType.mpv, autoPlayNextEpisode: true, downloadsWifiOnly: true, "
                            "playerControlsTimeout: 5, enableHardwareAcceleration: true)"));
    // with() hands back a changed copy, so setting the field back must give a state equal to the
    // default again.
    const auto changed = SettingsState{}.with(&SettingsState::themeMode, ThemeMode::dark);
    QVERIFY(changed != SettingsState{});
    QCOMPARE(changed.with(&SettingsState::themeMode, ThemeMode::system), SettingsState{});
}

void TestSettings::everySettingReadsItsStoredValue_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("seeded"); // invalid: the key is absent
    QTest::addColumn<QString>("expected");
    // Each setting gets rows for an absent, a valid and a wrongly typed value. Flags have no range
    // and skip the last row, which they signal with an invalid variant.
    for (const auto &c : settingCases()) {
        const QString name = QString::fromLatin1(c.name);
        QTest::addRow("%s: absent", c.name) << name << QVariant() << c.defaultText;
        QTest::addRow("%s: stored", c.name) << name << c.valid << c.validText;
        QTest::addRow("%s: wrong type", c.name) << name << c.wrongType << c.defaultText;
        if (c.outOfRange.isValid())
            QTest::addRow("%s: out of range", c.name) << name << c.outOfRange << c.defaultText;
    }
}

void TestSettings::everySettingReadsItsStoredValue()
{
    QFETCH(QString, setting);
    QFETCH(QVariant, seeded);
    QFETCH(QString, expected);
    const auto &c = settingCase(setting);
    auto store = std::make_shared<Store>();
    // An invalid variant means that the key stays absent, which is not the same as storing an
    // empty value.
    if (seeded.isValid())
        seed(*store, c.key, seeded);
    Harness h(store);
    QCOMPARE(c.read(h), expected);
    // Only that setting moves; the network presets follow the base preset.
    const bool base = c.key == QStringLiteral("pref_playback_quality");
    for (const auto &other : settingCases()) {
        if (other.key == c.key)
            continue;
        // With 4 stored under the base key, the wifi and mobile presets also read veryLow. It does
        // not work the other way round: a stored wifi preset leaves the base and the mobile preset
        // at their defaults.
        const bool preset = other.key == QStringLiteral("pref_wifi_playback_quality")
            || other.key == QStringLiteral("pref_mobile_playback_quality");
        QCOMPARE(other.read(h), base && preset ? expected : other.defaultText);
    }
}

void TestSettings::everyWrittenSettingStoresItsEncoding_data()
{
    QTest::addColumn<QString>("setting");
    for (const auto &c : settingCases()) {
        // The base preset and the player engine have no setter here and get no row.
        if (c.setValid)
            QTest::newRow(c.name) << QString::fromLatin1(c.name);
    }
}

void TestSettings::everyWrittenSettingStoresItsEncoding()
{
    QFETCH(QString, setting);
    const auto &c = settingCase(setting);
    auto store = std::make_shared<Store>();
    {
        // The first container is gone after this block, and only the store is carried over. What
        // the second one reads can therefore come only from the stored value.
        Harness h(store);
        QVERIFY(test::awaitTask(c.setValid(*h.notifier)).has_value());
        // Compares the type along with the value, so a theme stored as the text "2" instead of the
        // integer 2 would fail.
        QCOMPARE(encodedIn(*store, c.key), encoded(c.valid));
        QCOMPARE(store->keys(), QStringList{c.key});
        QCOMPARE(c.read(h), c.validText);
    }
    Harness restarted(store);
    QCOMPARE(c.read(restarted), c.validText);
}

void TestSettings::negativeControlsTimeoutIsRefused()
{
    auto store = std::make_shared<Store>();
    // Starts from 12 rather than the default 5, so the test can tell a refused value apart from a
    // reset to the default.
    seed(*store, QStringLiteral("pref_player_controls_timeout"), 12);
    Harness h(store);
    // Taken after seeding, since the seed is a write to the same store.
    const int writesBefore = store->writeCount();

    const auto result = test::awaitTask(h.notifier->setPlayerControlsTimeout(-1));
    QVERIFY(!result.has_value());
    // The message has to name the key, so that whoever sees the error can tell which setting was
    // refused.
    QVERIFY2(result.error().message().contains(QStringLiteral("pref_player_controls_timeout")),
             qPrintable(result.error().message()));
    // An unchanged count shows that the value was refused before the store was asked, not that a
    // write was tried and undone.
    QCOMPARE(store->writeCount(), writesBefore);
    QCOMPARE(store->getInt(QStringLiteral("pref_player_controls_timeout")), 12);
    // The old value stays in force: a refused value is neither clamped to 0 nor replaced by the
    // default.
    QCOMPARE(h.state().playerControlsTimeout, 12);
    QVERIFY(h.published.isEmpty());
}

void TestSettings::outOfRangeValuesAreRefused_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < static_cast<int>(refusedCases().size()); ++i)
        QTest::newRow(refusedCases()[i].name) << i;
}

void TestSettings::outOfRangeValuesAreRefused()
{
    QFETCH(int, index);
    auto store = std::make_shared<Store>();
    Harness h(store);
    const auto result = test::awaitTask(refusedCases()[static_cast<std::size_t>(index)].call(*h.notifier));
    QVERIFY(!result.has_value());
    QVERIFY(store->keys().isEmpty());
    // The store starts empty and is not seeded, so the count must still be 0: the check happens
    // before any write.
    QCOMPARE(store->writeCount(), 0);
    QCOMPARE(h.state(), SettingsState{});
    QVERIFY(h.published.isEmpty());
    // Two of the refused rows are network presets, whose stored value would show only through
    // these getters.
    QCOMPARE(h.notifier->wifiPlaybackQuality(), QualityProfile::direct);
    QCOMPARE(h.notifier->mobilePlaybackQuality(), QualityProfile::direct);
}

void TestSettings::anySettingCanBeSetByItsField()
{
    auto store = std::make_shared<Store>();
    Harness h(store);
    // The member pointer given as template argument selects the setting, and with it the key and
    // the encoding: tablet is stored as the integer 2 under the layout key.
    QVERIFY(test::awaitTask(h.notifier->set<&SettingsState::layoutMode>(AppLayoutMode::tablet)).has_value());
    // toggle needs no value, because it stores the opposite of the current flag, here the default
    // true.
    QVERIFY(test::awaitTask(h.notifier->toggle<&SettingsState::downloadsWifiOnly>()).has_value());
    QCOMPARE(store->getInt(QStringLiteral("pref_layout_mode")), 2);
    QCOMPARE(store->getBool(QStringLiteral("pref_downloads_wifi_only")), false);
    // The second call builds on the state left by the first, so both changes have to be present
    // together.
    QCOMPARE(h.state(),
             SettingsState{}
                 .with(&SettingsState::layoutMode, AppLayoutMode::tablet)
                 .with(&SettingsState::downloadsWifiOnly, false));
}

// No test here opens a window, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
