#pragma once

#include "platform/router/router.h"
#include "platform/state/view_model.h"

#include <QQmlEngine>

#include <memory>

namespace velmo {

// The root view's model: keeps the downloads lifecycle, the router and the settings alive for
// the whole run, and gives the window its router, title and theme mode.
class AppViewModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmo::router::Router *router READ router NOTIFY routerChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int themeMode READ themeMode NOTIFY themeModeChanged)
    // What the user is told once, on the first screen, about the start ("" for nothing): the
    // settings that could not be read and where they were kept.
    Q_PROPERTY(QString startNotice READ startNotice NOTIFY startNoticeChanged)

public:
    explicit AppViewModel(QObject *parent = nullptr);

    router::Router *router() const { return m_router.get(); }
    QString title() const;
    int themeMode() const { return m_themeMode; }
    QString startNotice() const { return m_startNotice; }

Q_SIGNALS:
    void routerChanged();
    void themeModeChanged();
    void startNoticeChanged();

protected:
    void start() override;

private:
    std::shared_ptr<router::Router> m_router;
    int m_themeMode = 0;
    QString m_startNotice;
};

} // namespace velmo
