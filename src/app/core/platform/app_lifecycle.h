#pragma once

#include "platform/state/container.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class QWindow;

namespace velmo::core {

// Tells when the application comes back to the foreground: one of its windows is shown again
// after it was minimised or hidden. A plain change of focus (another window in front, alt-tab)
// is not a return.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    // Follows every window of the application when `watchWindows`; tests drive it with
    // reportReturn() instead.
    explicit AppLifecycle(bool watchWindows = true);
    ~AppLifecycle() override;

    void reportReturn() { Q_EMIT returnedToForeground(); }

Q_SIGNALS:
    void returnedToForeground();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowAway(QWindow *window);
    void windowBack(QWindow *window);

    bool m_watching = false;
    // The windows that are minimised or hidden now.
    QHash<QWindow *, QPointer<QWindow>> m_away;
};

// The lifecycle of the run. Kept for the whole run.
extern const state::Provider<std::shared_ptr<AppLifecycle>> appLifecycleProvider;

} // namespace velmo::core
