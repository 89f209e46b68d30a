/*
 * Checks how a language is chosen, loaded from its JSON file and turned into text. A stored or
 * system locale is resolved to a language code, that code picks a file in a folder, and the loaded
 * translator looks up keys, fills placeholders and picks plural forms. The lookup checks read two
 * small files written once into a shared temporary folder before the first check runs. The others
 * use a broken file, the shipped translations or Qt's own catalogues.
 */
#include "platform/l10n/translator.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/test_env.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

using namespace velmo;
using namespace velmo::l10n;

namespace {

// The English file has every key; the Spanish one lacks "only_in_english".
constexpr auto kEnglish = R"({
  "app_title": "Korvel Velmo",
  "episodes": {"zero": "No episodes", "one": "One episode", "two": "Two episodes", "other": "{n} episodes"},
  "greeting": "Hello, {}! You have {} new items",
  "only_in_english": "English only",
  "seasons": {"one": "One season of {}", "other": "{n} seasons of {}"}
})";
// "seasons" has no "zero" or "two" form here, which the plural rows rely on to reach "other".
constexpr auto kSpanish = R"({
  "app_title": "Korvel Velmo",
  "episodes": {"zero": "Ningún episodio", "one": "Un episodio", "two": "Dos episodios", "other": "{n} episodios"},
  "greeting": "¡Hola, {}! Tienes {} novedades",
  "seasons": {"one": "Una temporada de {}", "other": "{n} temporadas de {}"}
})";

} // namespace

class TestTranslator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void languageInUse_data();
    void languageInUse();
    void storedLocaleComesFromThePreferenceStore();
    void systemLanguageSelectsItsFile_data();
    void systemLanguageSelectsItsFile();
    void keyMissingFromCurrentLanguageShowsTheKey();
    void positionalArguments();
    void pluralFormsByNumber_data();
    void pluralFormsByNumber();
    void badFilesFailToLoad();
    void shippedFilesAreValidAndSorted_data();
    void shippedFilesAreValidAndSorted();
    void qtTranslationsOfStandardControls();

private:
    // Returns a translator for one of the two files in the shared folder. QCOMPARE and QVERIFY
    // return without a value on failure, so they cannot be used in a function with a result; a
    // failed load ends the whole run through qFatal instead.
    Translator load(const QString &language) const
    {
        auto translator = Translator::load(m_folder.path(), language);
        if (!translator)
            qFatal("%s", qPrintable(translator.error().message()));
        return *translator;
    }
    // Filled by initTestCase and read through load(). The folder is deleted with the test object,
    // so a check that needs other content makes a folder of its own.
    QTemporaryDir m_folder;
};

void TestTranslator::initTestCase()
{
    // Qt Test runs initTestCase once, ahead of the other checks. Each QFile goes out of scope at
    // the end of its turn, which flushes and closes it before anything reads the folder.
    for (const auto &[name, text] : {std::pair{"en.json", kEnglish}, std::pair{"es.json", kSpanish}}) {
        QFile file(m_folder.path() + u'/' + QString::fromLatin1(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
}

void TestTranslator::languageInUse_data()
{
    QTest::addColumn<QString>("stored"); // "<none>" for no stored value
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QString>("expected");

    // A marker is needed because an empty stored string is a case of its own in the last row, so
    // it cannot also stand for "no value".
    const QString none = QStringLiteral("<none>");
    QTest::newRow("system es") << none << QLocale(QLocale::Spanish, QLocale::Spain) << QStringLiteral("es");
    QTest::newRow("system es_MX") << none << QLocale(QLocale::Spanish, QLocale::Mexico) << QStringLiteral("es");
    QTest::newRow("system en") << none << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("en");
    QTest::newRow("system fr falls back") << none << QLocale(QLocale::French, QLocale::France) << QStringLiteral("en");
    QTest::newRow("system C falls back") << none << QLocale::c() << QStringLiteral("en");
    QTest::newRow("stored es beats system")
        << QStringLiteral("es") << QLocale(QLocale::English) << QStringLiteral("es");
    QTest::newRow("stored en beats system")
        << QStringLiteral("en") << QLocale(QLocale::Spanish) << QStringLiteral("en");
    QTest::newRow("stored with country") << QStringLiteral("es_ES") << QLocale(QLocale::English)
                                         << QStringLiteral("es");
    QTest::newRow("stored tag form") << QStringLiteral("es-419") << QLocale(QLocale::English) << QStringLiteral("es");
    // A stored language without a file leads to English, even though the Spanish system locale
    // would have given "es": once a value is stored, the system is not asked.
    QTest::newRow("stored unsupported") << QStringLiteral("de") << QLocale(QLocale::Spanish) << QStringLiteral("en");
    QTest::newRow("stored empty is none") << QString() << QLocale(QLocale::Spanish) << QStringLiteral("es");
}

void TestTranslator::languageInUse()
{
    QFETCH(QString, stored);
    QFETCH(QLocale, system);
    QFETCH(QString, expected);
    // The second branch has to be written as an optional, since nullopt and a plain QString have
    // no common type for the conditional.
    const auto storedValue = stored == QStringLiteral("<none>") ? std::nullopt : std::optional<QString>(stored);
    QCOMPARE(resolveLanguage(storedValue, system), expected);
}

void TestTranslator::storedLocaleComesFromThePreferenceStore()
{
    storage::InMemoryPreferenceStore store;
    // French has no file and gives "en", so the "es" expected after the write can come only from
    // the store.
    QCOMPARE(resolveLanguage(&store, QLocale(QLocale::French)), QStringLiteral("en"));
    // Setting a value is asynchronous; waitFor runs the task to its end, so the next lookup sees
    // the value.
    QVERIFY(QCoro::waitFor(store.setString(QStringLiteral("locale"), QStringLiteral("es"))).has_value());
    QCOMPARE(resolveLanguage(&store, QLocale(QLocale::French)), QStringLiteral("es"));
    // A null store counts as nothing stored, and the system locale decides.
    QCOMPARE(resolveLanguage(nullptr, QLocale(QLocale::Spanish)), QStringLiteral("es"));
    QCOMPARE(supportedLanguages(), (QStringList{QStringLiteral("es"), QStringLiteral("en")}));
}

void TestTranslator::systemLanguageSelectsItsFile_data()
{
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QString>("text");
    QTest::newRow("es") << QLocale(QLocale::Spanish) << QStringLiteral("Un episodio");
    QTest::newRow("en") << QLocale(QLocale::English) << QStringLiteral("One episode");
    QTest::newRow("fr") << QLocale(QLocale::French) << QStringLiteral("One episode");
}

void TestTranslator::systemLanguageSelectsItsFile()
{
    QFETCH(QLocale, system);
    QFETCH(QString, text);
    // Joins the two steps: the resolved code is what names the file. French resolves to "en", so
    // count 1 gives "One episode" from the English file.
    const auto translator = load(resolveLanguage(std::nullopt, system));
    QCOMPARE(translator.plural(QStringLiteral("episodes"), 1), text);
}

void TestTranslator::keyMissingFromCurrentLanguageShowsTheKey()
{
    const auto spanish = load(QStringLiteral("es"));
    QCOMPARE(spanish.language(), QStringLiteral("es"));
    // The English text exists in the other file, yet the key itself comes back: a translator reads
    // its own language alone. plural() and a call with arguments behave the same way.
    QCOMPARE(spanish.tr(QStringLiteral("only_in_english")), QStringLiteral("only_in_english"));
    QCOMPARE(spanish.plural(QStringLiteral("only_in_english"), 3), QStringLiteral("only_in_english"));
    QCOMPARE(spanish.tr(QStringLiteral("nowhere"), {QStringLiteral("x")}), QStringLiteral("nowhere"));
    QCOMPARE(load(QStringLiteral("en")).tr(QStringLiteral("only_in_english")), QStringLiteral("English only"));
    QCOMPARE(spanish.tr(QStringLiteral("app_title")), QStringLiteral("Korvel Velmo"));
}

void TestTranslator::positionalArguments()
{
    const auto english = load(QStringLiteral("en"));
    // Arguments fill the {} marks from left to right, "Ana" first and "3" second. The number is
    // passed as text.
    QCOMPARE(english.tr(QStringLiteral("greeting"), {QStringLiteral("Ana"), QStringLiteral("3")}),
             QStringLiteral("Hello, Ana! You have 3 new items"));
    // Missing arguments leave their placeholder; extra ones are ignored; an argument holding
    // "{}" is not expanded again.
    QCOMPARE(english.tr(QStringLiteral("greeting"), {QStringLiteral("{}")}),
             QStringLiteral("Hello, {}! You have {} new items"));
    QCOMPARE(english.tr(QStringLiteral("app_title"), {QStringLiteral("unused")}), QStringLiteral("Korvel Velmo"));
    QCOMPARE(load(QStringLiteral("es")).tr(QStringLiteral("greeting"), {QStringLiteral("Ana"), QStringLiteral("3")}),
             QString::fromUtf8("¡Hola, Ana! Tienes 3 novedades"));
}

void TestTranslator::pluralFormsByNumber_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("expected");
    // The exact forms serve 0, 1 and 2; from 3 on, and for negative numbers, "other" is used with
    // {n} replaced by the count.
    QTest::newRow("zero") << QStringLiteral("episodes") << qint64(0) << QString::fromUtf8("Ningún episodio");
    QTest::newRow("one") << QStringLiteral("episodes") << qint64(1) << QStringLiteral("Un episodio");
    QTest::newRow("two") << QStringLiteral("episodes") << qint64(2) << QStringLiteral("Dos episodios");
    QTest::newRow("three is other") << QStringLiteral("episodes") << qint64(3) << QStringLiteral("3 episodios");
    QTest::newRow("twelve is other") << QStringLiteral("episodes") << qint64(12) << QStringLiteral("12 episodios");
    QTest::newRow("negative is other") << QStringLiteral("episodes") << qint64(-1) << QStringLiteral("-1 episodios");
    // With no "zero" form, count 0 takes "{n} temporadas de {}": {n} becomes 0 and {} becomes the
    // argument, giving "0 temporadas de Lost".
    QTest::newRow("missing zero falls back to other")
        << QStringLiteral("seasons") << qint64(0) << QStringLiteral("0 temporadas de Lost");
    QTest::newRow("one with argument") << QStringLiteral("seasons") << qint64(1)
                                       << QStringLiteral("Una temporada de Lost");
    QTest::newRow("missing two falls back to other")
        << QStringLiteral("seasons") << qint64(2) << QStringLiteral("2 temporadas de Lost");
}

void TestTranslator::pluralFormsByNumber()
{
    QFETCH(QString, key);
    QFETCH(qint64, count);
    QFETCH(QString, expected);
    // Every row passes "Lost". The "episodes" forms have no {} and ignore it, while the "seasons"
    // forms put it after the count.
    QCOMPARE(load(QStringLiteral("es")).plural(key, count, {QStringLiteral("Lost")}), expected);
}

void TestTranslator::badFilesFailToLoad()
{
    // A separate folder keeps the broken es.json from replacing the good one that the other checks
    // load.
    QTemporaryDir folder;
    QFile broken(folder.path() + QStringLiteral("/es.json"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(R"({"app_title": )");
    // Closing flushes the buffered bytes, so the load below reads the cut-off text and not an
    // empty file.
    broken.close();

    const auto notJson = Translator::load(folder.path(), QStringLiteral("es"));
    QVERIFY(!notJson);
    // The message has to name the file, so that a reader of the error knows which translation is
    // broken.
    QVERIFY2(notJson.error().message().contains(QStringLiteral("es.json")), qPrintable(notJson.error().message()));
    // A missing file is an error too; load() does not turn to the other language present in the
    // folder.
    QVERIFY(!Translator::load(folder.path(), QStringLiteral("en"))); // missing
}

void TestTranslator::shippedFilesAreValidAndSorted_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("es") << QStringLiteral("es");
}

void TestTranslator::shippedFilesAreValidAndSorted()
{
    QFETCH(QString, language);
    const QString folder = test::sourceDir() + QStringLiteral("/assets/translations");
    const auto translator = Translator::load(folder, language);
    // The description may be evaluated even when the check passes, and error() may be called only
    // when there is no value, hence the conditional.
    QVERIFY2(translator, qPrintable(translator ? QString() : translator.error().message()));
    QCOMPARE(translator->tr(QStringLiteral("app_title")), QStringLiteral("Korvel Velmo"));

    QFile file(folder + u'/' + language + QStringLiteral(".json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto bytes = file.readAll();
    // ordered_json keeps keys in file order. The default json type sorts them itself, and the
    // check below would then pass for any file.
    const auto document = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
    std::vector<std::string> keys;
    for (const auto &item : document.items())
        keys.push_back(item.key());
    // Compares the top-level keys byte by byte, so capitals come before small letters. The order
    // of the plural forms inside an entry is not checked.
    QVERIFY2(std::is_sorted(keys.begin(), keys.end()), "translation keys must stay sorted");
}

void TestTranslator::qtTranslationsOfStandardControls()
{
    // Taken before anything is installed, to compare with once the Spanish texts are gone again.
    const auto english = QCoreApplication::translate("QPlatformTheme", "Cancel");
    {
        // The returned object keeps the translation installed, so it needs a name: an unnamed
        // temporary would be gone before the next line. The inner block ends its life at a known
        // point.
        const auto installed = installQtTranslations(QStringLiteral("es"));
        QVERIFY(installed);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    }
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), english); // removed with the object
    // A language without a Qt catalogue gives an empty result.
    QVERIFY(!installQtTranslations(QStringLiteral("xx")));
}

// Creates a QCoreApplication without a GUI, which the installed Qt translators need to act on.
QTEST_GUILESS_MAIN(TestTranslator)
#include "test_translator.moc"
