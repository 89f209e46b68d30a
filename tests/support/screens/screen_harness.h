#pragma once

#include "platform/state/container.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSize>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace velmo::test {

// Once per test program, before the first engine: the app's QML modules, the Material style and
// the translations of `language` (":/assets/translations").
void prepareScreenTests(const QString &language = QStringLiteral("en"));

// Loads the app's QML (the root view or one screen) over a given container.
class ScreenHarness {
public:
    explicit ScreenHarness(state::Container &container);
    ~ScreenHarness();

    QQmlApplicationEngine &engine() { return *m_engine; }

    // Loads a QML file whose root is a window (the root view).
    QQuickWindow *loadWindow(const QUrl &url);
    // Shows one screen (its root an Item) with `properties` in a window of `size`.
    QQuickWindow *showScreen(const QUrl &screen, const QVariantMap &properties = {}, QSize size = {1280, 720});
    // The item shown by showScreen().
    QQuickItem *screenItem() const;

    // The window's picture; also written to $VELMO_SCREENSHOT_DIR/<name>.png when that is set.
    QImage screenshot(QQuickWindow *window, const QString &name);

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // The window showScreen() made; it goes before the engine whose objects it shows.
    std::unique_ptr<QQuickWindow> m_screenWindow;
    QQuickWindow *m_window = nullptr;
};

// The first item below `root` whose objectName is `name`, or nullptr.
QQuickItem *findItem(QQuickItem *root, const QString &name);

} // namespace velmo::test
