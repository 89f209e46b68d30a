/*
 * Checks that a JSON text gives the same values whether it becomes an nlohmann tree or a compact
 * document. Many tests parse one text both ways, with JsonDocument::compact and decodeJsonNow, and
 * compare the results as strings: seen walks a JsonView, which can stand over either form, and
 * typed walks a tree. Other tests await decodeJson, whose threshold picks the form by the length
 * of the text. They check that text the fast parser refuses still decodes, or fails with the same
 * message on both paths.
 */
#include "platform/http/json_decoder.h"
#include "platform/http/json_document.h"
#include "platform/json/bounded_json.h"
#include "platform/result/failure.h"
#include "support/await_task.h"

#include <QtTest>

#include <string>

using namespace velmo;
using namespace velmo::http;
using Json = nlohmann::ordered_json;

namespace {

// The tree with the kind of every value spelled out, so that 5 and 5u and 5.0 differ.
QString typed(const Json &json)
{
    switch (json.type()) {
    case Json::value_t::object: {
        QStringList members;
        // An ordered tree yields its members in the order they were inserted, so the order of keys
        // is part of the comparison.
        for (const auto &[key, value] : json.items())
            members.append(QString::fromStdString(key) + u':' + typed(value));
        return u'{' + members.join(u',') + u'}';
    }
    case Json::value_t::array: {
        QStringList elements;
        for (const auto &element : json)
            elements.append(typed(element));
        return u'[' + elements.join(u',') + u']';
    }
    default:
        // type_name() is "number" for whole and real numbers alike. The plus sign marks unsigned
        // ones and dump() shows the decimal point, so a parsed 5 gives "number+=5", -5 gives
        // "number=-5" and 5.0 gives "number=5.0".
        return QString::fromUtf8(json.type_name()) + (json.is_number_unsigned() ? QStringLiteral("+") : QString())
            + u'=' + QString::fromStdString(json.dump());
    }
}

// What a reader sees through a view, value by value.
QString seen(JsonView view)
{
    switch (view.kind()) {
    case JsonView::Kind::Null:
        return QStringLiteral("null");
    case JsonView::Kind::Boolean:
        return view.boolean() ? QStringLiteral("true") : QStringLiteral("false");
    case JsonView::Kind::Integer:
        return QStringLiteral("int ") + QString::number(view.integer());
    case JsonView::Kind::Unsigned:
        return QStringLiteral("unsigned ") + QString::number(view.unsignedInteger());
    case JsonView::Kind::Real:
        // Seventeen significant digits are enough to tell two different doubles apart.
        return QStringLiteral("real ") + QString::number(view.real(), 'g', 17);
    case JsonView::Kind::Text:
        return u'"' + QString::fromUtf8(view.text().data(), qsizetype(view.text().size())) + u'"';
    case JsonView::Kind::Array: {
        QStringList elements;
        for (const JsonView element : view.elements())
            elements.append(seen(element));
        // The count comes from size() and the elements from iterating, so a disagreement between
        // them shows. [1,2] becomes "2[int 1,int 2]".
        return QString::number(view.size()) + u'[' + elements.join(u',') + u']';
    }
    case JsonView::Kind::Object: {
        QStringList members;
        for (const JsonView::Member member : view.members())
            members.append(QString::fromUtf8(member.key.data(), qsizetype(member.key.size())) + u':'
                           + seen(member.value));
        return QString::number(view.size()) + u'{' + members.join(u',') + u'}';
    }
    }
    return QString();
}

// For texts the fast parser must accept. QVERIFY cannot be used in a function that returns a
// value, so a refusal ends the whole run through qFatal.
std::shared_ptr<const JsonDocument> compactOf(const QByteArray &text)
{
    auto document = JsonDocument::compact(text);
    if (!document)
        qFatal("the fast parser refused %s", text.constData());
    return document;
}

// Gives the message of the FormatError that awaiting the decode throws. Other exceptions pass
// through, and a text that decodes gives "no failure", which the caller's check of the prefix
// rejects.
QString failureOf(const QByteArray &text, qsizetype threshold)
{
    try {
        test::awaitTask(decodeJson(text, threshold));
    } catch (const FormatError &error) {
        return error.message();
    }
    return QStringLiteral("no failure");
}

} // namespace

class TestJsonDocument : public QObject {
    Q_OBJECT

private slots:
    void aCompactDocumentReadsLikeATree_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("nested") << QByteArray(R"({"a":{"b":[1,{"c":null}],"d":{}},"e":[],"f":[[],[[]]]})");
        // Values on both sides of the signed limit: 9223372036854775807 is the largest signed
        // 64-bit number, the next one fits only an unsigned, and the last is 2^64 - 1.
        QTest::newRow("whole numbers") << QByteArray(
            R"([0,5,-5,9223372036854775807,-9223372036854775808,9223372036854775808,18446744073709551615])");
        // Includes the largest double. 0.1e-400 is too small for a double and becomes zero,
        // whereas 1e400, too large for one, is among the refused texts further down.
        QTest::newRow("reals") << QByteArray(R"([1.5,-0.0,1e2,2.5e-07,1.7976931348623157e308,0.1e-400,6.0E10])");
        QTest::newRow("literals") << QByteArray(R"({"t":true,"f":false,"n":null})");
        // Not a raw literal: moc misreads a backslash before a quote (or an apostrophe) in one and
        // then misses the test functions after it.
        QTest::newRow("texts") << QByteArray(
            "[\"\", \"caf\\u00e9\", \"\\ud83d\\ude00\", \"a\\u0000b\", \"tab\\there\", \"\\\"\\\\\\/\", \"Película\"]");
        QTest::newRow("a bare text") << QByteArray(R"("alone")");
        QTest::newRow("a bare number") << QByteArray("  42  ");
        QTest::newRow("empty object") << QByteArray("{}");
        // 250 lists around 250 objects give 500 levels, closed in reverse order, with a null in
        // the innermost object.
        QTest::newRow("500 deep") << QByteArray(250, '[') + QByteArray(R"({"a":)").repeated(250) + "null"
                + QByteArray(250, '}') + QByteArray(250, ']');
    }
    void aCompactDocumentReadsLikeATree()
    {
        QFETCH(QByteArray, text);
        const Json tree = decodeJsonNow(text);
        const auto document = compactOf(text);
        // Both sides go through the same function, so only a difference in what the two forms
        // report can make them differ.
        QCOMPARE(seen(document->root()), seen(JsonView(tree)));
        // The tree it builds is the one nlohmann's parser builds, kinds included.
        QCOMPARE(typed(document->tree()), typed(tree));
        QCOMPARE(typed(document->root().toTree()), typed(tree));
    }

    void minusZeroIsZero()
    {
        // The fast parser keeps no sign for a whole 0; nlohmann's keeps "-0" as a signed 0.
        const auto document = compactOf("[-0,-0.0]");
        QCOMPARE(seen(document->root()), QStringLiteral("2[int 0,real 0]"));
        // nlohmann's == compares numbers by value across kinds, so a signed and an unsigned 0 are
        // equal here; typed would tell them apart.
        QCOMPARE(document->tree(), decodeJsonNow("[-0,-0.0]"));
        // seen prints the real as plain 0, so it takes the dump to show that -0.0 kept its sign.
        QCOMPARE(QString::fromStdString(document->tree().dump()), QStringLiteral("[0,-0.0]"));
    }

    void roomBeforeTheTextIsNoPadding()
    {
        // Removing from the front leaves the room there, which capacity() still counts; the
        // parser must copy this text, not read past its end (a memory checker sees the fault).
        const QByteArray json = R"({"a":"a text that ends near the end of the buffer"})";
        // 200 spaces go in front of the text and are then removed, which moves its start forward
        // inside the same buffer.
        QByteArray text(200 + json.size(), ' ');
        text.replace(200, json.size(), json);
        text.remove(0, 200);
        QCOMPARE(text, json);
        // Confirms that the setup worked: capacity() suggests at least 64 spare bytes, yet fewer
        // than 64 lie behind the text. If the buffer were laid out otherwise, the test would stop
        // here instead of passing without testing this.
        QVERIFY(text.capacity() - text.size() >= 64 && text.data_ptr().freeSpaceAtEnd() < 64);
        QCOMPARE(seen(compactOf(text)->root()), seen(JsonView(decodeJsonNow(json))));
    }

    void aRepeatedKeyCountsWithItsLastValue()
    {
        // On repetition, "a" changes from a number to an object and "b" from an object to a text,
        // so a mix of old and new values would be noticed.
        const QByteArray text = R"({"a":1,"b":{"x":"first"},"a":{"deep":true},"b":"last"})";
        const auto document = compactOf(text);
        const JsonView root = document->root();
        QCOMPARE(seen(root.member("a")), QStringLiteral("1{deep:true}"));
        QCOMPARE(seen(root.member("b")), QStringLiteral(R"("last")"));
        QCOMPARE(seen(JsonView(decodeJsonNow(text)).member("b")), QStringLiteral(R"("last")"));
        // Members come as written; the tree keeps each key once, in its first place.
        QCOMPARE(root.size(), std::size_t(4));
        QCOMPARE(QString::fromStdString(document->tree().dump()), QStringLiteral(R"({"a":{"deep":true},"b":"last"})"));
    }

    void askingForAnotherKindGivesNothing()
    {
        const auto document = compactOf(R"({"text":"7","list":[1],"real":2.5,"huge":18446744073709551615})");
        // The same checks run on both forms, so readers get the same answers whichever one lies
        // behind a view.
        for (const JsonView view : {document->root(), JsonView(document->tree())}) {
            QVERIFY(view.member("missing").isNull());
            // Asking a text for a member gives a null view, so lookups can be chained without
            // checking each step.
            QVERIFY(view.member("text").member("7").isNull());
            QVERIFY(view.member("list").member("0").isNull());
            // Nothing is converted: the text "7" is not parsed, 2.5 is not cut to 2, and 2^64 - 1
            // does not wrap round to -1. Each gives 0.
            QCOMPARE(view.member("text").integer(), qint64(0));
            QCOMPARE(view.member("real").integer(), qint64(0));
            QCOMPARE(view.member("huge").integer(), qint64(0));
            QCOMPARE(view.member("huge").unsignedInteger(), quint64(18446744073709551615ULL));
            QVERIFY(view.member("list").text().empty());
            // size() counts elements or members, so for a text it is 0 and not the text's length.
            QCOMPARE(view.member("text").size(), std::size_t(0));
            QVERIFY(!view.member("list").boolean());
            // Begin equals end for the wrong kind, so a loop over it runs zero times.
            QVERIFY(view.member("text").elements().begin() == view.member("text").elements().end());
            QVERIFY(view.member("list").members().begin() == view.member("list").members().end());
        }
        QVERIFY(JsonView().isNull());
    }

    void aLongListIsCountedWhole()
    {
        // The compact form counts elements only up to 2^24 - 1 by itself.
        const int count = (1 << 24) + 2;
        QByteArray text = '[' + QByteArray("0,").repeated(count);
        // The final comma becomes the closing bracket. The list has 16,777,218 zeros, three more
        // than 2^24 - 1.
        text.back() = ']';
        QCOMPARE(compactOf(text)->root().size(), std::size_t(count));
    }

    void whatTheFastParserRefusesDecodesAsBefore_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("fast");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"a\":1}") << false;
        // 2^64 and -2^63 - 1 each lie one step outside the 64-bit ranges. nlohmann's parser reads
        // such numbers as doubles.
        QTest::newRow("beyond 64 bits") << QByteArray("[18446744073709551616,-9223372036854775809]") << false;
        QTest::newRow("plain") << QByteArray(R"({"Items":[{"Id":"a"}]})") << true;
    }
    void whatTheFastParserRefusesDecodesAsBefore()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, fast);
        QCOMPARE(bool(JsonDocument::compact(text)), fast);
        // A threshold of 1 makes each of these texts long enough for the compact path, so the rows
        // marked false have to fall back to the tree.
        const JsonBody body = test::awaitTask(decodeJson(text, 1));
        QCOMPARE(typed(*body), typed(decodeJsonNow(text)));
    }

    void badTextFailsWithTheSameMessageEitherWay_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("unclosed") << QByteArray(R"({"a":[1,2)");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("lone surrogate") << QByteArray(R"(["\udc00"])");
        QTest::newRow("raw control character") << QByteArray("[\"a\tb\"]");
        QTest::newRow("bad UTF-8") << QByteArray("[\"\xC3\"]");
        QTest::newRow("more after the value") << QByteArray("{} x");
        // 1e400 is beyond the range of a double, and both ways must refuse it rather than give
        // infinity.
        QTest::newRow("too large a number") << QByteArray("[1e400]");
        QTest::newRow("empty") << QByteArray("");
        const int tooDeep = int(json::kMaxNestingDepth) + 1;
        QTest::newRow("nested past the bound") << QByteArray(tooDeep, '[') + QByteArray(tooDeep, ']');
        // Unbounded recursion could exhaust the stack at this depth; the text has to end in an
        // ordinary failure.
        QTest::newRow("200,000 nested lists") << QByteArray(200'000, '[') + QByteArray(200'000, ']');
    }
    void badTextFailsWithTheSameMessageEitherWay()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!JsonDocument::compact(text));
        const QString onTheCallingThread = failureOf(text, 1 << 30);
        QVERIFY(onTheCallingThread.startsWith(QStringLiteral("Invalid JSON: ")));
        // With 2^30 as threshold each row counts as short, and with 0 each counts as long, even
        // the empty text, whose length of 0 reaches the threshold.
        QCOMPARE(failureOf(text, 0), onTheCallingThread);
    }

    void shortTextsBecomeTreesAndLongOnesCompactDocuments()
    {
        const QByteArray text = R"({"Items":[{"Id":"a","Ratio":0.5}],"TotalRecordCount":1})";
        // These two calls pin the border: a text shorter than the threshold becomes a tree, and
        // one exactly as long becomes a compact document.
        const JsonBody small = test::awaitTask(decodeJson(text, text.size() + 1));
        QVERIFY(small.view().treeNode());
        const JsonBody big = test::awaitTask(decodeJson(text, text.size()));
        QVERIFY(!big.view().treeNode());
        // Dereferencing gives a tree for both forms, so code that needs one works with a compact
        // body too.
        QCOMPARE(*big, *small);
        QCOMPARE(QString::fromStdString(big->dump()), QString::fromUtf8(text));
        // A default body and one made from nullopt are both empty, and the view of an empty body
        // reads as null instead of failing.
        QVERIFY(!JsonBody() && !JsonBody(std::nullopt).has_value() && JsonBody().view().isNull());
    }

    void documentsAliveAtOnceKeepTheirOwnValues()
    {
        const QByteArray first = R"({"Name":"first","List":[1,2,3]})";
        const QByteArray second = R"({"Name":"second"})";
        auto one = compactOf(first);
        auto two = compactOf(second);
        QCOMPARE(seen(one->root()), seen(JsonView(decodeJsonNow(first))));
        // The first document is released while the second is alive, which gives the third a chance
        // to take over its memory.
        one.reset();
        // A third one may reuse the first one's buffers; the second stays as it was.
        const QByteArray third = R"(["third"])";
        const auto three = compactOf(third);
        QCOMPARE(seen(two->root()), seen(JsonView(decodeJsonNow(second))));
        QCOMPARE(seen(three->root()), seen(JsonView(decodeJsonNow(third))));
    }
};

QTEST_GUILESS_MAIN(TestJsonDocument)
#include "test_json_document.moc"
