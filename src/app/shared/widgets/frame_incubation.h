#pragma once

#include <QBasicTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlIncubationController>

class QQmlEngine;
class QQuickWindow;

namespace velmo {

// Drives the objects QML makes ahead of need (a grid's and a list's cells beyond the visible ones,
// asynchronous loaders) in the time the UI thread has free while the render thread draws a frame:
// a slice of `kFrameSlice` right after each frame's synchronisation, in every window of the app.
// Qt's own controller works in slices twice that long on a timer whenever no animation runs, so
// a slice could take the UI thread just as the next scroll step was due. Without frames (nothing
// on screen changes) a timer gives longer slices, `kIdleGap` apart, once no frame has come for
// `kNoFrame`.
class FrameIncubationController final : public QObject, public QQmlIncubationController {
public:
    static constexpr int kFrameSlice = 4; // ms
    static constexpr int kNoFrame = 16;   // ms
    static constexpr int kIdleSlice = 10; // ms
    static constexpr int kIdleGap = 5;    // ms

    explicit FrameIncubationController(QObject *parent = nullptr);

    // How many slices ran after a frame, and how many on the timer (for tests).
    int frameSlices() const { return m_frameSlices; }
    int idleSlices() const { return m_idleSlices; }

protected:
    void incubatingObjectCountChanged(int count) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void followWindows();
    void afterFrame();
    // Incubates for `ms` and counts the slice in `count`; the timer then runs in `nextIn` ms.
    void runSlice(int ms, int &count, int nextIn);

    QList<QPointer<QQuickWindow>> m_windows;
    QBasicTimer m_idle;
    int m_frameSlices = 0;
    int m_idleSlices = 0;
};

// Puts the controller on the engine, before the engine loads a window (a window installs Qt's
// own controller when the engine has none).
void installFrameIncubation(QQmlEngine &engine);

} // namespace velmo
