#include "app/shared/widgets/frame_incubation.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimerEvent>

namespace velmo {

FrameIncubationController::FrameIncubationController(QObject *parent) : QObject(parent) {}

void FrameIncubationController::incubatingObjectCountChanged(int count)
{
    if (count == 0) {
        m_idle.stop();
        return;
    }
    followWindows();
    // Frames come on their own while something moves; the timer is for a screen that stands.
    if (!m_idle.isActive())
        m_idle.start(kNoFrame, this);
}

void FrameIncubationController::followWindows()
{
    for (auto *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick || m_windows.contains(quick))
            continue;
        m_windows.removeAll(nullptr);
        m_windows.append(quick);
        // Emitted on the render thread while the UI thread waits; the slice runs once it is free.
        connect(
            quick, &QQuickWindow::afterSynchronizing, this,
            [this] { QMetaObject::invokeMethod(this, &FrameIncubationController::afterFrame, Qt::QueuedConnection); },
            Qt::DirectConnection);
    }
}

void FrameIncubationController::afterFrame()
{
    runSlice(kFrameSlice, m_frameSlices, kNoFrame);
}

void FrameIncubationController::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_idle.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_idle.stop();
    runSlice(kIdleSlice, m_idleSlices, kIdleGap);
}

void FrameIncubationController::runSlice(int ms, int &count, int nextIn)
{
    if (incubatingObjectCount() == 0)
        return;
    ++count;
    incubateFor(ms);
    // What is left waits for the next frame, or for the timer if none comes first.
    if (incubatingObjectCount() > 0)
        m_idle.start(nextIn, this);
}

void installFrameIncubation(QQmlEngine &engine)
{
    engine.setIncubationController(new FrameIncubationController(&engine));
}

} // namespace velmo
