/*
 * Relays non-empty messages, redacted first, from post() to the listeners of posted(), through one
 * object that C++ and QML share.
 */
#include "app/shared/widgets/app_notices.h"

#include "platform/security/redactor.h"

namespace velmo {

AppNotices &AppNotices::instance()
{
    static AppNotices *notices = new AppNotices; // for the whole process, like the logger
    return *notices;
}

AppNotices *AppNotices::create(QQmlEngine *, QJSEngine *jsEngine)
{
    AppNotices *notices = &instance();
    // Otherwise the engine would own the object and could delete it under instance().
    jsEngine->setObjectOwnership(notices, QJSEngine::CppOwnership);
    return notices;
}

void AppNotices::post(const QString &text)
{
    if (!text.isEmpty())
        Q_EMIT posted(security::redact(text));
}

} // namespace velmo
