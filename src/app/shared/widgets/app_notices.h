#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace velmo {

// Messages for the page on top, whichever it is, shown by the root view's snack bar: a screen
// that closes itself because something failed tells why here, so the message stays in view on
// the page the user lands on. One object for the process, on the UI thread.
class AppNotices final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static AppNotices &instance();
    // The process-wide object for QML (owned by C++).
    static AppNotices *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    Q_INVOKABLE void post(const QString &text);

Q_SIGNALS:
    void posted(const QString &text);

private:
    AppNotices() = default;
};

} // namespace velmo
