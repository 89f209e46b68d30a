/*
 * Turns what the catalogue sends into plain records and holds them against a parsed API document.
 * Requests come from a fake server's log and playback addresses come back as text; both become
 * Sent values, so one check serves both. ApiDocument finds the path template, then the operation,
 * then compares query and body, appending mismatches to a list instead of stopping, and the tests
 * fail with the whole list joined. The document is loaded once in initTestCase, before the tests
 * that read it. The last test turns the check on itself with records that are wrong on purpose.
 */
#include "catalog_wire_cases.h"

#include "support/test_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

// Checks what the Jellyfin catalogue sends against the OpenAPI document the server publishes:
// every path and method, every query parameter's name (and, for enumerations, booleans and
// numbers, its value), and every JSON body against the operation's schema; and the recorded
// answers the tests use against the schemas of the server's answers.

using namespace velmo;
using namespace velmo::test;
using settings::QualityProfile;
using Json = nlohmann::ordered_json;

namespace {

const char *kDocumentName = "jellyfin-openapi-10.11.11.json";

// Paths the catalogue asks for that the server's own document cannot have.
const QStringList kOutsideTheDocument{
    // Served by the intro-skipper plugin when it is installed; a 404 means "no segments".
    QStringLiteral("/Episode/{id}/IntroSkipperSegments"),
};

// Names in addresses that are not parameters of their endpoints.
const QStringList kAddressNamesOutsideTheDocument{
    // The access token of media streams, which the server's authentication reads from the query.
    QStringLiteral("api_key"),
    // Sent as the address rule asks; these endpoints take VideoBitRate instead and ignore it.
    QStringLiteral("MaxStreamingBitrate"),
};

// Values of "fields" that are not ItemFields of the document: the server returns these fields
// of every item anyway.
const QStringList kFieldsOutsideTheDocument{
    QStringLiteral("Name"),       QStringLiteral("ProductionYear"),    QStringLiteral("PremiereDate"),
    QStringLiteral("UserData"),   QStringLiteral("IndexNumber"),       QStringLiteral("RunTimeTicks"),
    QStringLiteral("SeriesName"), QStringLiteral("ParentIndexNumber"),
};

// The document as the server publishes it, kept with the test fixtures.
QString documentPath()
{
    return sourceDir() + QStringLiteral("/tests/support/fixtures/") + QLatin1String(kDocumentName);
}

// An aggregate that is filled by position in fromServer, fromAddress and the list of wrong
// records, so the order of its members is part of its use.
struct Sent {
    QString origin; // the case it came from
    QByteArray method;
    QString path;
    // A list of pairs, not a map: a name sent twice is checked twice, and the order of sending is
    // kept.
    QList<std::pair<QString, QString>> query;
    QByteArray body;
    bool address = false; // built for the player or the downloader, not sent by the catalogue
};

// Holds the parsed document and does not change it after construction. Mismatches in what was sent
// become text in `problems`; a gap in the document itself, such as a parameter without a schema,
// makes at() throw instead.
class ApiDocument {
public:
    explicit ApiDocument(Json document) : m_doc(std::move(document)) {}

    // Checks one request; every problem found is appended to `problems`.
    void check(const Sent &sent, QStringList &problems) const
    {
        // The check runs from what was sent towards the document. A parameter or property that the
        // document requires but that was not sent is therefore not reported.
        const QString where = sent.origin + QStringLiteral(": ") + QString::fromLatin1(sent.method) + u' ' + sent.path;
        // Addresses are matched without regard to case, in the path here and in the parameter
        // names below. Requests of the catalogue must match the case exactly.
        const auto match = findPath(sent.path, sent.address);
        if (!match) {
            problems.append(where + QStringLiteral(": no such path"));
            return;
        }
        // This must come before the lookup below: a template from this list is no key of "paths",
        // so at() would throw. Method, query and body of such a request go unchecked.
        if (kOutsideTheDocument.contains(*match))
            return;
        const Json &pathItem = m_doc.at("paths").at(match->toStdString());
        // OpenAPI keys the operations of a path by the method in lower case, so "GET" is looked up
        // as "get".
        const std::string method = sent.method.toLower().toStdString();
        if (!pathItem.contains(method)) {
            problems.append(where + QStringLiteral(": no method ") + QString::fromLatin1(sent.method)
                            + QStringLiteral(" on ") + *match);
            // Without an operation there is nothing to compare query and body with, so a wrong
            // method gives exactly one problem.
            return;
        }
        const Json &operation = pathItem.at(method);
        for (const auto &[name, value] : sent.query) {
            // The pointer leads into m_doc and stays good because the document is not modified.
            const Json *parameter = queryParameter(operation, name, sent.address);
            if (!parameter) {
                // The exemption holds for addresses alone: the same name in a request the
                // catalogue sends itself is still reported.
                if (!(sent.address && kAddressNamesOutsideTheDocument.contains(name, Qt::CaseInsensitive)))
                    problems.append(where + QStringLiteral(": query parameter \"") + name
                                    + QStringLiteral("\" is not in ") + *match);
                continue;
            }
            // resolve() returns a copy, which lives until checkValue returns.
            checkValue(where + QStringLiteral(" ") + name, name, value, resolve(parameter->at("schema")), problems);
        }
        // An empty body counts as no body, so nothing is said even where the operation declares
        // one.
        if (!sent.body.isEmpty()) {
            // The last argument turns off exceptions: text that is not JSON gives a discarded
            // value, which is tested below after the question whether a body is allowed at all.
            const Json body = Json::parse(sent.body.toStdString(), nullptr, false);
            if (!operation.contains("requestBody")) {
                problems.append(where + QStringLiteral(": sends a body the operation does not take"));
            } else if (body.is_discarded()) {
                problems.append(where + QStringLiteral(": the body is not JSON"));
            } else {
                const Json &schema = operation.at("requestBody").at("content").at("application/json").at("schema");
                checkJson(where + QStringLiteral(" body"), body, schema, problems);
            }
        }
    }

    // Checks a JSON value against one of the document's schemas.
    void checkSchema(const QString &where, const Json &value, const char *schema, QStringList &problems) const
    {
        // The name is wrapped as a reference so that checkJson resolves it like one found inside
        // the document. The doubled braces make an object with one member, not an array. An
        // unknown schema name throws in referenced().
        checkJson(where, value, Json{{"$ref", std::string("#/components/schemas/") + schema}}, problems);
    }

private:
    // Finds the template that fits a concrete path, by turning each key of "paths" into an
    // anchored expression. Where several fit, the one with the fewest placeholders wins: with
    // "/Items/{id}" and "/Items/Latest" in the document, "/Items/Latest" fits both, and the
    // literal one is taken with 0 against 1. Otherwise its query would be compared with the wrong
    // operation.
    std::optional<QString> findPath(const QString &path, bool anyCase) const
    {
        std::optional<QString> best;
        int bestParameters = 0;
        for (const auto &[key, item] : m_doc.at("paths").items()) {
            const QString pattern = QString::fromStdString(key);
            QString regex = QStringLiteral("^");
            int parameters = 0;
            qsizetype at = 0;
            static const QRegularExpression placeholder(QStringLiteral("\\{[^}]+\\}"));
            // Literal text is escaped and a placeholder becomes "[^/]+", one segment that is not
            // empty. For "/Items/{id}/PlaybackInfo" the placeholder covers positions 7 to 10, so
            // "/Items/" is copied, `at` moves from 0 to 11, and the rest from 11 on is added after
            // the loop.
            for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
                const auto m = it.next();
                regex += QRegularExpression::escape(pattern.mid(at, m.capturedStart() - at)) + QStringLiteral("[^/]+");
                at = m.capturedEnd();
                ++parameters;
            }
            // The closing "$" keeps a short template from fitting a longer path: "/Items" must not
            // accept "/Items/i1/PlaybackInfo".
            regex += QRegularExpression::escape(pattern.mid(at)) + u'$';
            const QRegularExpression expression(
                regex, anyCase ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
            // The comparison is strict, so among templates with equally many placeholders the
            // first in the document's order stays.
            if (expression.match(path).hasMatch() && (!best || parameters < bestParameters)) {
                best = pattern;
                bestParameters = parameters;
            }
        }
        // Asked only when the document has no match, so a path the server does publish is checked
        // in full. The expression is written for the list's single entry; a further entry needs an
        // expression of its own here.
        for (const auto &outside : kOutsideTheDocument) {
            if (!best
                && QRegularExpression(QStringLiteral("^/Episode/[^/]+/IntroSkipperSegments$")).match(path).hasMatch())
                best = outside;
        }
        return best;
    }

    static const Json *queryParameter(const Json &operation, const QString &name, bool anyCase)
    {
        // An operation that declares no parameters accepts none, so each name sent to it is
        // reported.
        if (!operation.contains("parameters"))
            return nullptr;
        for (const auto &parameter : operation.at("parameters")) {
            // Path and header parameters stand in the same list; one of those with the same name
            // must not pass for a query parameter.
            if (parameter.value("in", std::string()) != "query")
                continue;
            const QString declared = QString::fromStdString(parameter.at("name").get<std::string>());
            if (declared.compare(name, anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
                return &parameter;
        }
        return nullptr;
    }

    // A schema with its reference and single-entry allOf followed; an enum beside them is kept.
    Json resolve(const Json &schema) const
    {
        // Works on a copy, since the merging below would otherwise rewrite the document for later
        // checks.
        Json out = schema;
        // One round follows one reference or opens one allOf. The limit of 8 ends the loop for a
        // schema that leads back to itself.
        for (int depth = 0; depth < 8; ++depth) {
            if (out.contains("$ref")) {
                Json target = referenced(out.at("$ref").get<std::string>());
                // Keys beside the reference override those of its target. {"$ref": X, "nullable":
                // true} becomes the contents of X with "nullable" true, and checkJson depends on
                // that to accept null there.
                for (const auto &[key, value] : out.items()) {
                    if (key != "$ref")
                        target[key] = value;
                }
                out = std::move(target);
            } else if (out.contains("allOf") && out.at("allOf").size() == 1) {
                // The entry is copied out before the erase destroys it. {"allOf": [{"$ref": X}],
                // "nullable": true} turns into {"$ref": X, "nullable": true}, which the next round
                // resolves. An allOf with several entries is left as it is.
                Json inner = out.at("allOf").at(0);
                out.erase("allOf");
                for (const auto &[key, value] : out.items())
                    inner[key] = value;
                out = std::move(inner);
            } else {
                break;
            }
        }
        return out;
    }

    Json referenced(const std::string &ref) const
    {
        // The prefix is cut off by its length without being compared, so a reference must point
        // into the component schemas. An unknown name throws.
        const std::string prefix = "#/components/schemas/";
        return m_doc.at("components").at("schemas").at(ref.substr(prefix.size()));
    }

    static bool inEnum(const Json &schema, const QString &value)
    {
        // Case is ignored, for query values and body values alike. The entries must be strings, or
        // get() throws.
        for (const auto &allowed : schema.at("enum")) {
            if (QString::fromStdString(allowed.get<std::string>()).compare(value, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    // Checks one query value, which is always text. Arrays are split and come back here part by
    // part; a schema with neither an enum nor a boolean or integer type accepts any text.
    void checkValue(const QString &where, const QString &name, const QString &value, const Json &schema,
                    QStringList &problems) const
    {
        const std::string type = schema.value("type", std::string());
        if (type == "array") {
            // Lists are sent as one value joined by commas. For "Name,Bogus" under "fields",
            // "Name" is skipped as an exempt field and "Bogus" is looked up in the enum of the
            // items. An empty value still splits into one empty part, which is checked too.
            const Json items = resolve(schema.at("items"));
            for (const auto &part : value.split(u',')) {
                if (name == u"fields" && kFieldsOutsideTheDocument.contains(part))
                    continue;
                checkValue(where, name, part, items, problems);
            }
            return;
        }
        if (schema.contains("enum") && !inEnum(schema, value))
            problems.append(where + QStringLiteral(": \"") + value + QStringLiteral("\" is not one of its values"));
        if (type == "boolean" && value.compare(u"true", Qt::CaseInsensitive) != 0
            && value.compare(u"false", Qt::CaseInsensitive) != 0)
            problems.append(where + QStringLiteral(": \"") + value + QStringLiteral("\" is not a boolean"));
        // Checks the form and not the range: "-5" and "007" pass, "ten" does not.
        if (type == "integer" && !QRegularExpression(QStringLiteral("^-?[0-9]+$")).match(value).hasMatch())
            problems.append(where + QStringLiteral(": \"") + value + QStringLiteral("\" is not an integer"));
    }

    // Walks value and schema together. References are resolved at each level as the value reaches
    // it, so a schema that contains itself costs no more than the depth of the value.
    void checkJson(const QString &where, const Json &value, const Json &schemaIn, QStringList &problems) const
    {
        const Json schema = resolve(schemaIn);
        if (value.is_null()) {
            // "nullable" is often written beside a reference and not in its target, so this must
            // look at the resolved schema.
            if (!schema.value("nullable", false))
                problems.append(where + QStringLiteral(": null where the schema allows none"));
            return;
        }
        if (schema.contains("enum")) {
            // The type is tested first because get<std::string>() throws on a value that is not a
            // string.
            if (!value.is_string() || !inEnum(schema, QString::fromStdString(value.get<std::string>())))
                problems.append(where + QStringLiteral(": ") + QString::fromStdString(value.dump())
                                + QStringLiteral(" is not one of its values"));
            // An enum settles the matter; the type is not checked as well, so a wrong value is
            // reported once.
            return;
        }
        // A schema that lists properties without naming a type is treated as an object. With
        // neither, no branch below applies and the value is accepted.
        const std::string type =
            schema.value("type", schema.contains("properties") ? std::string("object") : std::string());
        const auto wrong = [&](const char *expected) {
            problems.append(where + QStringLiteral(": ") + QString::fromStdString(value.dump())
                            + QStringLiteral(" is not ") + QLatin1String(expected));
        };
        // An integer also passes as "number", but 1.0 does not pass as "integer", since the test
        // looks at how the value was written.
        if (type == "string" && !value.is_string())
            wrong("a string");
        else if (type == "integer" && !value.is_number_integer())
            wrong("an integer");
        else if (type == "number" && !value.is_number())
            wrong("a number");
        else if (type == "boolean" && !value.is_boolean())
            wrong("a boolean");
        else if (type == "array") {
            // The index joins the place in the message, so a fault deep in a body reads like
            // "body.DeviceProfile.TranscodingProfiles[0].Context".
            if (!value.is_array())
                wrong("a list");
            else
                for (std::size_t i = 0; i < value.size(); ++i)
                    checkJson(where + u'[' + QString::number(i) + u']', value.at(i), schema.at("items"), problems);
        } else if (type == "object") {
            if (!value.is_object()) {
                wrong("an object");
                return;
            }
            // An object without listed properties is free in its keys, so its members are accepted
            // unseen.
            if (!schema.contains("properties"))
                return;
            const Json &properties = schema.at("properties");
            // Keys are compared with their case. An unknown key is reported and not entered, so it
            // gives one problem however much it holds.
            for (const auto &[key, member] : value.items()) {
                if (!properties.contains(key))
                    problems.append(where + QStringLiteral(": \"") + QString::fromStdString(key)
                                    + QStringLiteral("\" is not a property"));
                else
                    checkJson(where + u'.' + QString::fromStdString(key), member, properties.at(key), problems);
            }
        }
    }

    Json m_doc;
};

// The records hold their own values, so they remain usable after the server of a test case is
// gone.
QList<Sent> fromServer(const char *origin, const FakeMediaServer &server)
{
    QList<Sent> out;
    for (const auto &request : server.requests()) {
        Sent sent{QString::fromLatin1(origin), request.method, request.path, {}, request.body, false};
        // A name sent without "=" has no value and is checked as an empty one.
        for (const auto &[key, value] : request.queryItems)
            sent.query.append({key, value.value_or(QString())});
        out.append(sent);
    }
    return out;
}

// Scheme, host and port are dropped and the method is taken to be GET, as a player or downloader
// fetches the address. The flag set last selects the looser rules of check().
Sent fromAddress(const char *origin, const QString &address)
{
    const QUrl url(address);
    Sent sent{QString::fromLatin1(origin), "GET", url.path(), {}, {}, true};
    // Values are compared in plain form, so percent escapes are undone first.
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        sent.query.append({key, value});
    return sent;
}

// The negotiation answer of the fixture, its first source allowed to play directly or not.
QByteArray negotiation(bool directPlay)
{
    // The recorded answer is changed in this one flag, which leads getStreamUrl to a direct or a
    // transcoding address.
    Json answer = FakeMediaServer::fixture(QStringLiteral("playback_info.json"));
    answer["MediaSources"][0]["SupportsDirectPlay"] = directPlay;
    return QByteArray::fromStdString(answer.dump());
}

} // namespace

// The document is kept in an optional because ApiDocument cannot exist without one. When
// initTestCase fails, Qt Test does not go on to the tests, so they use it without asking.
class TestCatalogOpenApi : public QObject {
    Q_OBJECT

    std::optional<ApiDocument> m_document;

private slots:
    void initTestCase()
    {
        QFile file(documentPath());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("Cannot read ") + documentPath()));
        // Malformed JSON throws here, unlike the parsing of sent bodies in check().
        m_document.emplace(Json::parse(file.readAll().toStdString()));
    }

    void everyRequestIsInTheServersApi()
    {
        QList<Sent> sent;
        // Every case gets a fresh harness, so its requests cannot be credited to another case.
        // Routes are set before the call, and the log is read after the task has ended; the result
        // of the call does not matter here.
        for (const auto &wire : wireCases()) {
            CatalogHarness h;
            wire.routes(h.server);
            awaitTask(wire.call(*h.repository));
            sent += fromServer(wire.name, h.server);
        }

        // The addresses share one harness. The negotiation route is set anew before each stream
        // address, to cover direct play allowed, direct play refused and a server that fails with
        // 500.
        CatalogHarness h;
        h.server.route("POST", QStringLiteral("/Items/i1/PlaybackInfo"), FakeResponse::jsonText(negotiation(true)));
        sent.append(fromAddress(
            "direct stream", awaitTask(h.repository->getStreamUrl(QStringLiteral("i1"), QualityProfile::direct, 1))));
        h.server.route("POST", QStringLiteral("/Items/i1/PlaybackInfo"), FakeResponse::jsonText(negotiation(false)));
        sent.append(fromAddress("transcoding stream",
                                awaitTask(h.repository->getStreamUrl(QStringLiteral("i1"), QualityProfile::high))));
        h.server.route("POST", QStringLiteral("/Items/i1/PlaybackInfo"), FakeResponse::empty(500));
        sent.append(fromAddress("fallback stream",
                                awaitTask(h.repository->getStreamUrl(QStringLiteral("i1"), QualityProfile::low, 1))));
        sent.append(fromAddress(
            "download", awaitTask(h.repository->getDownloadUrl(QStringLiteral("i1"), 2, QualityProfile::minimal))));
        // The negotiation requests made on the way to these addresses are checked as well.
        sent += fromServer("addresses", h.server);

        // Guards against an empty success: with nothing recorded there would be no problems
        // either. At least 41 records are needed.
        QVERIFY2(sent.size() > 40, qPrintable(QString::number(sent.size())));
        QStringList problems;
        for (const auto &one : sent)
            m_document->check(one, problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The recorded answers the catalogue tests are fed have the shape the server gives.
    void theAnswerFixturesHaveTheServersShape()
    {
        // Pairs a recorded answer with the schema it must fit. An answer may leave properties out,
        // but may not hold unknown keys or values of the wrong type.
        const std::pair<const char *, const char *> fixtures[] = {
            {"series_seasons.json", "BaseItemDtoQueryResult"},    {"season_2_episodes.json", "BaseItemDtoQueryResult"},
            {"season_3_episodes.json", "BaseItemDtoQueryResult"}, {"episodes.json", "BaseItemDtoQueryResult"},
            {"items_page.json", "BaseItemDtoQueryResult"},        {"genres.json", "BaseItemDtoQueryResult"},
            {"user_views.json", "BaseItemDtoQueryResult"},        {"item_movie.json", "BaseItemDto"},
            {"playback_info.json", "PlaybackInfoResponse"},
        };
        QStringList problems;
        for (const auto &[name, schema] : fixtures)
            m_document->checkSchema(QLatin1String(name), FakeMediaServer::fixture(QLatin1String(name)), schema,
                                    problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The check itself: what is not in the document is reported.
    void theCheckFindsWhatIsNotInTheApi()
    {
        // Each record is wrong in one respect and otherwise acceptable, so that one rule is tried
        // at a time. "UserId" is wrong by its case alone, and the nested body shows that the check
        // goes down through objects and lists.
        const QList<Sent> wrong{
            {QStringLiteral("path"), "GET", QStringLiteral("/Itemz"), {}, {}, false},
            {QStringLiteral("method"), "PUT", QStringLiteral("/Items"), {}, {}, false},
            {QStringLiteral("name case"),
             "GET",
             QStringLiteral("/Items"),
             {{QStringLiteral("UserId"), QStringLiteral("u1")}},
             {},
             false},
            {QStringLiteral("value"),
             "GET",
             QStringLiteral("/Items"),
             {{QStringLiteral("sortOrder"), QStringLiteral("Downward")}},
             {},
             false},
            {QStringLiteral("number"),
             "GET",
             QStringLiteral("/Items"),
             {{QStringLiteral("limit"), QStringLiteral("ten")}},
             {},
             false},
            {QStringLiteral("body key"),
             "POST",
             QStringLiteral("/Sessions/Playing"),
             {},
             R"({"ItemId":"i","Bogus":1})",
             false},
            {QStringLiteral("body value"),
             "POST",
             QStringLiteral("/Sessions/Playing"),
             {},
             R"({"PlayMethod":"Stream"})",
             false},
            {QStringLiteral("nested body"),
             "POST",
             QStringLiteral("/Items/i/PlaybackInfo"),
             {},
             R"({"DeviceProfile":{"TranscodingProfiles":[{"Context":"Live"}]}})",
             false},
        };
        for (const auto &one : wrong) {
            // A fresh list for each record. Exactly one problem is asked for: none means the fault
            // was missed, two mean it was reported twice or the record has another fault.
            QStringList problems;
            m_document->check(one, problems);
            QVERIFY2(problems.size() == 1, qPrintable(one.origin + QStringLiteral(": ") + problems.join(u'|')));
        }
    }
};

QTEST_GUILESS_MAIN(TestCatalogOpenApi)
#include "test_catalog_openapi.moc"
