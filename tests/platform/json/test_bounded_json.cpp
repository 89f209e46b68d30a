/*
 * Checks that JSON text is refused once its lists and objects nest past a fixed bound, and is
 * otherwise parsed as the library would parse it. A table gives each text with its expected
 * verdict, and one check compares that verdict with both the depth scan and the non-throwing
 * parse. A separate check covers the throwing parse and its error message.
 */
#include "platform/json/bounded_json.h"

#include <QtTest>

#include <string>

using namespace velmo;
using Json = nlohmann::ordered_json;

namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']')
{
    return std::string(depth, open) + std::string(depth, close);
}

} // namespace

class TestBoundedJson : public QObject {
    Q_OBJECT

private slots:
    void nestingIsCountedOutsideStrings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("tooDeep");
        const auto of = [](const std::string &text) { return QByteArray::fromStdString(text); };
        QTest::newRow("at the bound") << of(nested(json::kMaxNestingDepth)) << false;
        QTest::newRow("one past it") << of(nested(json::kMaxNestingDepth + 1)) << true;
        // The lists use up the whole bound, so the single object inside them is the level that
        // goes past it.
        QTest::newRow("objects count as lists do")
            << of(std::string(json::kMaxNestingDepth, '[') + "{\"a\":1}" + std::string(json::kMaxNestingDepth, ']'))
            << true;
        QTest::newRow("brackets in a text") << of("[\"" + std::string(2000, '[') + "\"]") << false;
        // The string starts with an escaped quote and goes on with 2000 braces: a scan that ended
        // the string at that quote would count them as levels.
        QTest::newRow("an escaped quote does not end the text")
            << of("[\"\\\"" + std::string(2000, '{') + "\"]") << false;
        QTest::newRow("siblings are not nested") << of("[" + [] {
            std::string s;
            for (int i = 0; i < 2000; ++i)
                s += "[],";
            return s;
        }() + "[]]") << false;
        // Nothing is closed here, so the opening brackets alone must give the verdict.
        QTest::newRow("unclosed, deep") << of(std::string(200'000, '[')) << true;
    }
    void nestingIsCountedOutsideStrings()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, tooDeep);
        const std::string_view view(text.constData(), std::size_t(text.size()));
        QCOMPARE(json::nestsDeeperThan(view), tooDeep);
        // Without exceptions a refused text reads as the parser's "discarded", like bad text.
        QCOMPARE(json::parse(view, false).is_discarded(), tooDeep || !Json::accept(view.begin(), view.end()));
    }

    void aTooDeepTextIsAParseErrorOfItsOwn()
    {
        const std::string text = nested(200'000);
        try {
            json::parse(text);
            QFAIL("parsed");
        } catch (const Json::exception &error) {
            // The 512 is written out, so unlike the rows above it does not follow a changed
            // kMaxNestingDepth.
            QVERIFY2(std::string(error.what()).find("deeper than 512 levels") != std::string::npos, error.what());
        }
        QCOMPARE(json::parse(R"({"a":[1,{"b":null}]})"), Json::parse(R"({"a":[1,{"b":null}]})"));
        QVERIFY_THROWS_EXCEPTION(Json::parse_error, json::parse("[1,"));
    }
};

QTEST_GUILESS_MAIN(TestBoundedJson)
#include "test_bounded_json.moc"
