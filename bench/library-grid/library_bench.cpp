/*
 * Puts the whole app in one process with a fake server and measures how it scrolls and how much
 * memory it holds. The constructor brings the server up on its own thread, and start() then builds
 * the state container, signs in and opens the window; container, window and engine can be used
 * only after that. While scrollToEnd moves the view on the UI thread, FrameRecorder counts and
 * times frames as they are swapped, and the two meet in the recorder's frame count and running
 * switch. The remaining functions turn the results into figures or read CPU time and memory.
 */
#include "library_bench.h"

#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/router/app_router.h"
#include "app/core/sources/jellyfin_client_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/credential_store_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/shared/widgets/l10n.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include <cstdio>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>

namespace velmo::bench {

// The server must be made on the thread that will serve it, so its construction is posted to
// m_serverContext, an object moved there for this purpose. The blocking call returns only when
// m_server is set and the library installed, so start() can read the address straight away.
BenchApp::BenchApp(int items, std::vector<state::Override> overrides)
    : m_overrides(std::move(overrides)), m_monitor(std::make_shared<connectivity::FakeConnectivityMonitor>(
                                             QList<connectivity::ConnectionKind>{connectivity::ConnectionKind::Wifi})),
      m_store(std::make_shared<storage::InMemoryPreferenceStore>()),
      m_credentials(std::make_shared<storage::InMemoryCredentialStore>())
{
    m_library.libraries = {
        {kLibraryId, QStringLiteral("Movies"), QStringLiteral("movies"), test::FakeLibrary::movies(items)}};
    m_serverThread.start();
    m_serverContext.moveToThread(&m_serverThread);
    QMetaObject::invokeMethod(
        &m_serverContext,
        [this] {
            m_server = std::make_unique<test::FakeMediaServer>();
            m_library.install(*m_server);
        },
        Qt::BlockingQueuedConnection);
}

// The order is fixed: the window and its QML go before the container they were built on, and the
// server is deleted on its own thread while that thread still handles events. After quit() the
// blocking call would wait for ever, and destroying a QThread that still runs ends the program.
BenchApp::~BenchApp()
{
    m_harness.reset();
    m_container.reset();
    QMetaObject::invokeMethod(
        &m_serverContext, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
    m_serverThread.quit();
    m_serverThread.wait();
}

bool BenchApp::start()
{
    sources::MediaServer source;
    source.id = QStringLiteral("bench@") + m_server->baseUrl();
    source.name = QStringLiteral("bench");
    source.url = m_server->baseUrl();
    source.token = QStringLiteral("BENCH-TOKEN");
    source.userId = QStringLiteral("bench");
    source.type = sources::ServerType::jellyfin;
    std::vector<state::Override> overrides{
        core::sharedPreferencesProvider.overrideWithValue(m_store),
        core::credentialStoreProvider.overrideWithValue(m_credentials),
        core::connectivityMonitorProvider.overrideWithValue(m_monitor),
        library::downloadRecordsProvider.overrideWithValue(QList<media::DownloadItem>{}),
        library::libraryTranslatorProvider.overrideWithValue(L10n::translator())};
    // The caller's overrides are copied in after the built-in ones, so m_overrides stays as it
    // was.
    overrides.insert(overrides.end(), m_overrides.begin(), m_overrides.end());
    m_container = std::make_unique<state::Container>(std::move(overrides));
    // The source has to be registered before its id can be made the active one. Either step
    // failing ends the start before a window is opened.
    auto registry = m_container->read(sources::configuredServersProvider.notifier());
    if (!test::awaitTask(registry->addServer(source)))
        return false;
    auto active = m_container->read(sources::activeServerIdProvider.notifier());
    if (!test::awaitTask(active->setActiveId(source.id)))
        return false;
    m_harness = std::make_unique<test::ScreenHarness>(*m_container);
    m_window = m_harness->loadWindow(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/App/Main.qml")));
    if (!m_window)
        return false;
    m_window->resize(1280, 720);
    // An open window is not enough: the router must have reached "/home" and the shell must exist
    // in the item tree, within waitUntil's default of 30 seconds.
    return waitUntil([this] {
        return m_container->read(core::routerProvider)->location() == QStringLiteral("/home")
            && item(QStringLiteral("mainShell"));
    });
}

// Null before the window is open as well as when no item has the name, so it can be polled while
// the app starts.
QQuickItem *BenchApp::item(const QString &name) const
{
    return m_window ? test::findItem(m_window->contentItem(), name) : nullptr;
}

// Looked up anew on each call, as the current item changes with navigation. Null when the router
// host does not exist yet or shows nothing.
QQuickItem *BenchApp::topScreen() const
{
    auto *stack = item(QStringLiteral("routerHost"));
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

// The condition is checked before the clock, so one that already holds returns true without
// handling any event. A condition that is never true turns this into a pause of timeoutMs, give or
// take a tick.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The loop sleeps until an event comes, as the app's own does: polling it would keep a core
    // busy that the render thread and the picture decoders share. The tick only wakes it to look
    // at the clock and at what other threads change without an event.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // What QML let go of (a screen left) goes too, as in the app's own event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Both handlers are direct connections, so they run on the thread that emits the signals, at the
// moment of the swap and not when the UI thread gets round to it.
FrameRecorder::FrameRecorder(QQuickWindow *window)
{
    m_clock.start();
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window, [this] { m_synced = true; }, Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [this] {
            // Taking the flag also clears it, so one synchronisation counts for one swap at most.
            if (!m_synced.exchange(false))
                return;
            ++m_shown;
            QMutexLocker lock(&m_mutex);
            const qint64 now = m_clock.nsecsElapsed();
            // The last time is kept even while not running, so the first interval after a pause
            // starts at the frame before it and not at the start of the pause. The very first
            // frame has nothing before it and gives no interval.
            if (m_running && m_last >= 0)
                m_intervals.push_back(double(now - m_last) / 1e6);
            m_last = now;
        },
        Qt::DirectConnection);
}

// Called from the UI thread while the render thread may be reading the flag, hence the lock.
void FrameRecorder::setRunning(bool running)
{
    QMutexLocker lock(&m_mutex);
    m_running = running;
}

std::vector<double> FrameRecorder::intervals() const
{
    QMutexLocker lock(&m_mutex);
    return m_intervals;
}

bool scrollToEnd(QQuickWindow *window, QQuickItem *flickable, qreal step, FrameRecorder &recorder,
                 const std::function<bool()> &done, int timeoutMs)
{
    bool finished = false;
    bool failed = false;
    const QPointer<QQuickItem> view(flickable);
    QElapsedTimer clock;
    clock.start();
    // One below the frames shown so far: the first step goes at once.
    int stepsShown = recorder.shownFrames() - 1;
    // One step per frame: after each frame that shows the last step the next position is set and
    // the next frame asked for.
    auto advance = [&] {
        if (finished || recorder.shownFrames() == stepsShown)
            return;
        stepsShown = recorder.shownFrames();
        // Comes before any property is read: the flickable pointer itself would dangle once the
        // view is deleted, while the QPointer turns null.
        if (clock.elapsed() > timeoutMs || !view) {
            if (!view)
                std::fprintf(stderr, "the view went away while scrolling\n");
            failed = finished = true;
            return;
        }
        const qreal y = flickable->property("contentY").toReal();
        // Worked out again for every step, because the content grows as pages arrive. With origin
        // 0, content 5000, bottom margin 16 and height 624 the end is 4392; a 240 px step from
        // 4320 would reach 4560 and is cut to 4392.
        const qreal end = flickable->property("originY").toReal() + flickable->property("contentHeight").toReal()
            + flickable->property("bottomMargin").toReal() - flickable->height();
        // Half a pixel of tolerance, so rounding of the position cannot keep the view from
        // counting as at its end.
        if (y >= end - 0.5) {
            if (done()) {
                finished = true;
                return;
            }
            recorder.setRunning(false); // waiting for the next page: not a scrolling frame
        } else {
            recorder.setRunning(true);
            flickable->setProperty("contentY", std::min(end, y + step));
        }
        // Asked for while waiting too: without another frame, advance would not be called again to
        // see new rows or the time limit.
        window->update();
    };
    // Queued, because the signal can come from the render thread and advance reads and moves items
    // that belong to the UI thread.
    const auto connection =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, advance, Qt::QueuedConnection);
    recorder.setRunning(true);
    advance();
    waitUntil([&] { return finished; }, timeoutMs + 1000);
    QObject::disconnect(connection);
    recorder.setRunning(false);
    return !failed;
}

// Nearest-rank percentile, for p above 0 and up to 100: the result is a value that was measured,
// not one in between. For 50 values and p = 95 the rank is ceil(47.5) = 48, so index 47. No values
// give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = size_t(std::ceil(p / 100.0 * double(values.size()))) - 1;
    return values[std::min(rank, values.size() - 1)];
}

// Useful as the difference of two calls on the same thread; time spent asleep in the event loop
// does not count.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The order matters: the collection lets objects go, half a second of events deletes them, and
// only then can malloc hand the freed heap back. Each call takes at least that half second, so
// keep it out of timed stretches. Returns 0 when the figure cannot be read.
qint64 residentKiB(QQmlEngine &engine)
{
    engine.collectGarbage();
    waitUntil([] { return false; }, 500);
    // Freed heap that malloc still holds is not memory the app uses.
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const auto &line : status.readAll().split('\n')) {
        // The line looks like "VmRSS:   123456 kB": cutting the six characters of the label and
        // trimming leaves the number as the first word.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace velmo::bench
