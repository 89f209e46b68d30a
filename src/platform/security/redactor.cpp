#include "platform/security/redactor.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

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

// name=value in queries, forms and free text.
const QRegularExpression &queryPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re((?<![A-Za-z0-9_-])(api_?key|access_?token|x-emby-token|x-mediabrowser-token|token|pw|pwd|password|passwd)=([^&\s"',;#]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Token="..." inside the MediaBrowser authorization header.
const QRegularExpression &headerFieldPattern()
{
    static const QRegularExpression re(QStringLiteral(R"re((?<![A-Za-z0-9_-])(Token|Pw|Password)="([^"]+)")re"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// "X-Emby-Token: value" header lines.
const QRegularExpression &headerLinePattern()
{
    static const QRegularExpression re(QStringLiteral(R"re((X-Emby-Token|X-MediaBrowser-Token)(\s*:\s*)([^\s,;]+))re"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// "Pw": "value" in JSON.
const QRegularExpression &jsonPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re("(Pw|Password|AccessToken|access_token|token|api_key|ApiKey|secret)"(\s*:\s*)"((?:[^"\\]|\\.)+)")re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// scheme://user:password@host
const QRegularExpression &userInfoPattern()
{
    static const QRegularExpression re(QStringLiteral(R"re(([A-Za-z][A-Za-z0-9+.-]*://[^/\s:@]*):([^@/\s]+)@)re"));
    return re;
}

QString replaceGroup(const QString &text, const QRegularExpression &re, int secretGroup)
{
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    bool any = false;
    while (it.hasNext()) {
        const auto m = it.next();
        any = true;
        out += QStringView(text).mid(last, m.capturedStart(secretGroup) - last);
        out += kMaskText;
        last = m.capturedEnd(secretGroup);
    }
    if (!any)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString redact(QStringView text)
{
    QString result = text.toString();
    result = replaceGroup(result, queryPattern(), 2);
    result = replaceGroup(result, headerFieldPattern(), 2);
    result = replaceGroup(result, headerLinePattern(), 3);
    result = replaceGroup(result, jsonPattern(), 3);
    result = replaceGroup(result, userInfoPattern(), 2);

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
    if (secret.size() < 4)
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
