#include "platform/security/redactor.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <vector>

namespace velmo::security {

namespace {

struct Secrets {
    QMutex mutex;
    QSet<QString> values;
};

Secrets &secrets()
{
    static Secrets instance;
    return instance;
}

const QString kMaskText = QString::fromLatin1(kMask);

// A value masked by context, and which of the pattern's groups holds it.
struct SecretPattern {
    QRegularExpression re;
    int secretGroup;
};

const std::vector<SecretPattern> &patterns()
{
    static const std::vector<SecretPattern> all = [] {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        std::vector<SecretPattern> out;
        // name=value in queries, forms and free text; also name%3Dvalue inside an address that
        // travels percent-encoded in another one, where %26 ends the value. The name must not be
        // the tail of a longer word ("newpw=" is not "pw=").
        out.push_back(
            {QRegularExpression(
                 QStringLiteral(
                     R"re((?:(?<![A-Za-z0-9_-])|(?<=%26|%3F))(api[_-]?key|access[_-]?token|x-emby-token|)re"
                     R"re(x-mediabrowser-token|token|pw|pwd|password|passwd|secret)(=|%3D)((?:(?!%26)[^&\s"',;#<>])+))re"),
                 ci),
             3});
        // Token="...", Pw="...", Password="..." fields of an authorization header.
        out.push_back(
            {QRegularExpression(QStringLiteral(R"re((?<![A-Za-z0-9_-])(Token|Pw|Password)="([^"]+)")re"), ci), 2});
        // "Authorization: Basic ..." and "Authorization: Bearer ...".
        out.push_back(
            {QRegularExpression(QStringLiteral(R"re((Authorization\s*:\s*(?:Basic|Bearer)\s+)([^\s,;"]+))re"), ci), 2});
        // "X-Emby-Token: value" header lines.
        out.push_back(
            {QRegularExpression(
                 QStringLiteral(R"re((?<![A-Za-z0-9_-])(X-Emby-Token|X-MediaBrowser-Token)(\s*:\s*)([^\s,;"]+))re"),
                 ci),
             3});
        // "Pw": "value" in JSON.
        out.push_back(
            {QRegularExpression(QStringLiteral(R"re("(Pw|Password|AccessToken|access_token|token|api_key|ApiKey|)re"
                                               R"re(secret|X-Emby-Token|X-MediaBrowser-Token)"(\s*:\s*)")re"
                                               R"re(((?:[^"\\]|\\.)+)")re"),
                                ci),
             3});
        // scheme://user:password@host; the password runs to the last "@" before the path.
        out.push_back(
            {QRegularExpression(QStringLiteral(R"re(([A-Za-z][A-Za-z0-9+.-]*://[^/\s:@?#]*):([^/\s?#]+)@)re")), 2});
        return out;
    }();
    return all;
}

QString replaceGroup(const QString &text, const SecretPattern &pattern)
{
    auto it = pattern.re.globalMatch(text);
    if (!it.hasNext())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart(pattern.secretGroup) - last);
        out += kMaskText;
        last = m.capturedEnd(pattern.secretGroup);
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString redact(QStringView text)
{
    QString result = text.toString();
    for (const auto &pattern : patterns())
        result = replaceGroup(result, pattern);

    auto &store = secrets();
    QMutexLocker lock(&store.mutex);
    for (const auto &secret : std::as_const(store.values)) {
        result.replace(secret, kMaskText);
        // Secrets also travel percent-encoded inside addresses.
        const auto encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret)
            result.replace(encoded, kMaskText);
    }
    return result;
}

void registerSecret(const QString &secret)
{
    if (secret.size() < kMinimumRegisteredSecretLength)
        return;
    auto &store = secrets();
    QMutexLocker lock(&store.mutex);
    store.values.insert(secret);
}

void forgetSecret(const QString &secret)
{
    auto &store = secrets();
    QMutexLocker lock(&store.mutex);
    store.values.remove(secret);
}

} // namespace velmo::security
