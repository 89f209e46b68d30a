#include "platform/security/redactor.h"

#include <QtTest>

using velmo::security::forgetSecret;
using velmo::security::redact;
using velmo::security::registerSecret;

class TestRedactor : public QObject {
    Q_OBJECT

private slots:
    void masksSecretsWhereTheyStandAsSecrets_data();
    void masksSecretsWhereTheyStandAsSecrets();
    void leavesOrdinaryTextAlone_data();
    void leavesOrdinaryTextAlone();
    void streamTokenParameterIsMasked();
    void registeredSecretsAreLongOnes();
};

void TestRedactor::masksSecretsWhereTheyStandAsSecrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const char *text, const char *expected) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected);
    };
    // Queries, forms and free text.
    row("api_key in a query", "GET http://h:8096/Videos/1/stream?api_key=abc123&Static=true",
        "GET http://h:8096/Videos/1/stream?api_key=***&Static=true");
    row("ApiKey, any case", "http://h/Items?APIKEY=abc&apiKey=def", "http://h/Items?APIKEY=***&apiKey=***");
    row("percent-encoded value", "http://h/Videos/1?api_key=ab%2Fc%3D%3D&x=1", "http://h/Videos/1?api_key=***&x=1");
    row("address inside an encoded address", "http://proxy/?u=http%3A%2F%2Fh%2Fs%3Fapi_key%3Dabc%26Static%3Dtrue",
        "http://proxy/?u=http%3A%2F%2Fh%2Fs%3Fapi_key%3D***%26Static%3Dtrue");
    row("encoded address, secret after %26", "u=http%3A%2F%2Fh%2Fs%3Fa%3D1%26token%3Dabc",
        "u=http%3A%2F%2Fh%2Fs%3Fa%3D1%26token%3D***");
    row("access_token and AccessToken", "access_token=t1 AccessToken=t2", "access_token=*** AccessToken=***");
    row("form body", "Username=ana&Pw=hunter2&pwd=x&password=y&passwd=z",
        "Username=ana&Pw=***&pwd=***&password=***&passwd=***");
    row("Quick Connect secret", "/QuickConnect/Connect?secret=9f8e7d", "/QuickConnect/Connect?secret=***");
    row("token header names as query keys", "x-emby-token=a&X-MediaBrowser-Token=b",
        "x-emby-token=***&X-MediaBrowser-Token=***");
    row("value ends at a quote", "url='http://h/x?token=abc' done", "url='http://h/x?token=***' done");
    row("each of several in one line", "token=a token=b", "token=*** token=***");
    // The authorization header.
    row("Token field", R"(Authorization: MediaBrowser Client="Korvel%20Velmo", Device="PC", Token="0123abcd")",
        R"(Authorization: MediaBrowser Client="Korvel%20Velmo", Device="PC", Token="***")");
    row("Pw and Password fields", R"(Pw="p w", Password="x")", R"(Pw="***", Password="***")");
    row("basic and bearer", "Authorization: Basic dXNlcjpwdw== / authorization: bearer eyJ.a-b",
        "Authorization: Basic *** / authorization: bearer ***");
    // Header lines.
    row("X-Emby-Token line", "X-Emby-Token: 0123abcd\r\nAccept: */*", "X-Emby-Token: ***\r\nAccept: */*");
    row("X-MediaBrowser-Token line", "x-mediabrowser-token:abc", "x-mediabrowser-token:***");
    // JSON.
    row("sign-in body", R"({"Username":"ana","Pw":"p \"w\""})", R"({"Username":"ana","Pw":"***"})");
    row("answer with a token", R"({"User":{"Name":"ana"},"AccessToken" : "0123abcd","ServerId":"s"})",
        R"({"User":{"Name":"ana"},"AccessToken" : "***","ServerId":"s"})");
    row("other JSON names",
        R"({"Password":"a","token":"b","api_key":"c","ApiKey":"d","secret":"e","access_token":"f"})",
        R"({"Password":"***","token":"***","api_key":"***","ApiKey":"***","secret":"***","access_token":"***"})");
    // Addresses with user info.
    row("user:password@", "ftp://ana:hunter2@files.local/Movies", "ftp://ana:***@files.local/Movies");
    row("encoded password", "sftp://ana:p%40ss%3Aw@h:22/x", "sftp://ana:***@h:22/x");
    row("raw @ in the password", "ftp://ana:p@ss@h/x", "ftp://ana:***@h/x");
    row("in a sentence", "Could not open ftp://u:pw@h:21 (refused)", "Could not open ftp://u:***@h:21 (refused)");
}

void TestRedactor::masksSecretsWhereTheyStandAsSecrets()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(redact(text), expected);
    // Masking what is masked changes nothing.
    QCOMPARE(redact(expected), expected);
}

void TestRedactor::leavesOrdinaryTextAlone_data()
{
    QTest::addColumn<QString>("text");
    const auto row = [](const char *name, const char *text) { QTest::newRow(name) << QString::fromUtf8(text); };
    row("a year in a title", "Playing Movie (2024) from the start");
    row("words that name secrets", "Token expired; the password was wrong; X-Emby-Token header missing");
    row("longer names that end like one", "newpw=1 DeviceToken=abc my-token=x api_keys_count=3");
    row("ordinary query", "http://h:8096/Items?ParentId=abc&Limit=5&searchTerm=token");
    row("empty values", "api_key=&token=");
    row("port, not user info", "http://h:8096/web/index.html and user@example.com");
    row("port and an @ in the query", "http://h:8096?mail=a@b");
    row("JSON of other names", R"({"Name":"Token","DeviceId":"abc","Tokens":"x"})");
    row("empty header field", R"(MediaBrowser Client="c", Token="")");
    row("IPv6 host", "http://[::1]:8096/System/Info");
}

void TestRedactor::leavesOrdinaryTextAlone()
{
    QFETCH(QString, text);
    QCOMPARE(redact(text), text);
}

void TestRedactor::streamTokenParameterIsMasked()
{
    const QString address = QStringLiteral("http://127.0.0.1:41234/stream/7?%1=f00dfeed&range=0-")
                                .arg(QString::fromLatin1(velmo::security::kStreamTokenParameter));
    QCOMPARE(redact(address), QStringLiteral("http://127.0.0.1:41234/stream/7?token=***&range=0-"));
}

void TestRedactor::registeredSecretsAreLongOnes()
{
    // A password or any other short text never masks ordinary words.
    registerSecret(QStringLiteral("2024"));
    registerSecret(QStringLiteral("fifteen-chars!!"));
    QCOMPARE(redact(u"Movie (2024): fifteen-chars!!"), QStringLiteral("Movie (2024): fifteen-chars!!"));

    // A long random one is masked wherever it stands, as it is and percent-encoded.
    const QString secret = QStringLiteral("Zq8/w+Lp0rT7xY2k");
    registerSecret(secret);
    QCOMPARE(redact(u"proxy Zq8/w+Lp0rT7xY2k ready, http://h/p/Zq8%2Fw%2BLp0rT7xY2k/x"),
             QStringLiteral("proxy *** ready, http://h/p/***/x"));
    forgetSecret(secret);
    QCOMPARE(redact(u"proxy Zq8/w+Lp0rT7xY2k ready"), QStringLiteral("proxy Zq8/w+Lp0rT7xY2k ready"));
    forgetSecret(QStringLiteral("2024"));
}

QTEST_GUILESS_MAIN(TestRedactor)
#include "test_redactor.moc"
