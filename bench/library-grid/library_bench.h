#pragma once

#include "platform/connectivity/fake_connectivity_monitor.h"
#include "platform/state/container.h"
#include "platform/storage/in_memory_credential_store.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/fake_library.h"
#include "support/fake_media_server.h"
#include "support/screens/screen_harness.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// What the library benchmarks share: the app signed in to a fake media server whose one library
// holds `items` movies, shown in its real main window; a recorder of frame times; the resident
// memory of the process. The server answers from a thread of its own, as a server in another
// process would: its work does not hold up the app's event loop.
namespace velmo::bench {

inline const QString kLibraryId = QStringLiteral("lib-bench");

class BenchApp {
public:
    // `overrides` go with the app's own (a fake engine platform, say).
    explicit BenchApp(int items, std::vector<state::Override> overrides = {});
    ~BenchApp();

    // Opens the main window at 1280×720 on "/home"; false when it does not get there.
    bool start();
    // Read its log only while the app is idle.
    test::FakeMediaServer &server() { return *m_server; }
    state::Container &container() { return *m_container; }
    QQuickWindow *window() const { return m_window; }
    QQuickItem *item(const QString &name) const;
    QQuickItem *topScreen() const;
    QQmlEngine &engine() { return m_harness->engine(); }
    storage::InMemoryPreferenceStore &store() { return *m_store; }

private:
    test::IsolatedUserDirs m_dirs;
    test::FakeLibrary m_library;
    QThread m_serverThread;
    QObject m_serverContext;
    std::unique_ptr<test::FakeMediaServer> m_server;
    std::shared_ptr<connectivity::FakeConnectivityMonitor> m_monitor;
    std::shared_ptr<storage::InMemoryPreferenceStore> m_store;
    std::shared_ptr<storage::InMemoryCredentialStore> m_credentials;
    std::vector<state::Override> m_overrides;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<test::ScreenHarness> m_harness;
    QQuickWindow *m_window = nullptr;
};

// Runs the event loop until `done` holds or `timeoutMs` pass; returns `done()`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30'000);

// Times between the window's frames that show a new state of the scene, recorded on the render
// thread while running. A frame the render thread draws on its own (an animator or an animated
// node, a spinner say) shows no new scroll position: it is neither counted nor timed from.
class FrameRecorder {
public:
    explicit FrameRecorder(QQuickWindow *window);
    void setRunning(bool running);
    // Milliseconds from the frame before to each frame shown while running.
    std::vector<double> intervals() const;
    // How many frames that followed a synchronisation with the UI thread were shown so far.
    int shownFrames() const { return m_shown.load(); }

private:
    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    std::vector<double> m_intervals;
    bool m_running = false;
    std::atomic<bool> m_synced{false};
    std::atomic<int> m_shown{0};
};

// Scrolls a Flickable down by `step` pixels per shown frame (see FrameRecorder) until `atEnd` says
// it is done (waiting, without counting, while it is at its current end but not done); the frames
// of moving steps are what the recorder keeps. Returns false on a time-out.
bool scrollToEnd(QQuickWindow *window, QQuickItem *flickable, qreal step, FrameRecorder &recorder,
                 const std::function<bool()> &done, int timeoutMs = 600'000);

double percentile(std::vector<double> values, double p);
// CPU time the calling thread has used so far, in milliseconds.
double threadCpuMs();
// VmRSS of this process in KiB, once the engine's garbage is collected and what was let go of
// has gone (deleted objects, heap that malloc keeps).
qint64 residentKiB(QQmlEngine &engine);

} // namespace velmo::bench
