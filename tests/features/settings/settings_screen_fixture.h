/*
 * Shows the settings screen alone in a window and gives tests access to its models, its log file
 * and the URLs it opens. The container is made once, by configure() when a test needs sources in
 * place beforehand, or else by start(), which then waits for the preferences and the logging
 * service before it loads the screen. After start(), UI lookups go through the window and the
 * screen's properties, while servers(), activeId() and location() ask the container directly. The
 * process-wide logger holds this fixture's output from construction to destruction.
 */
#pragma once

#include "app/core/logging/logger_service.h"
#include "app/core/platform/url_opener.h"
#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "platform/logging/logger.h"
#include "platform/storage/in_memory_credential_store.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/await_task.h"
#include "support/screens/screen_harness.h"
#include "support/sources_fixture.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace velmo::test {

// Records the addresses handed to the system instead of opening them.
class RecordingUrlOpener final : public core::UrlOpener {
public:
    // Only this answer follows `handlerAvailable`; open() records the URL and reports success even
    // when the flag is false.
    bool canOpen(const QUrl &) const override { return handlerAvailable; }
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }

    bool handlerAvailable = true;
    QList<QUrl> opened;
};

// The settings screen on its own over in-memory stores, a logging service writing into a
// temporary folder, a recording URL opener and the app's router (kept alive, as the root view
// keeps it).
struct SettingsFixture {
    IsolatedUserDirs dirs;
    std::shared_ptr<storage::InMemoryPreferenceStore> store = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<storage::InMemoryCredentialStore> credentials =
        std::make_shared<storage::InMemoryCredentialStore>();
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<core::CustomLogOutput> logOutput = std::make_shared<core::CustomLogOutput>();
    // Fill this before configure() or start(), whichever comes first: makeContainer() copies the
    // list, and later additions have no effect.
    std::vector<state::Override> extraOverrides;
    std::unique_ptr<state::Container> container;
    state::Subscription routerKept;
    std::unique_ptr<ScreenHarness> harness;
    QQuickWindow *window = nullptr;

    SettingsFixture() { logger().addOutput(logOutput); }
    ~SettingsFixture()
    {
        // The screen goes before the router subscription and the container it uses. The log output
        // is removed last, so messages logged during this teardown still reach it.
        harness.reset();
        routerKept.reset();
        container.reset();
        logger().removeOutput(logOutput);
    }

    QString logDirectory() const { return dirs.root() + QStringLiteral("/support"); }
    // With a root of /tmp/x this is /tmp/x/support/app_logs.txt, inside the directory that
    // makeContainer() hands to the logging service.
    QString logFile() const { return logDirectory() + QStringLiteral("/app_logs.txt"); }

    void makeContainer()
    {
        core::LoggerServiceOptions options;
        options.directory = logDirectory();
        // The same object the constructor added to the logger, so the service and the logger share
        // one output.
        options.output = logOutput;
        // An empty sink, so console lines from the service do not mix with the test's own output.
        options.console = [](const QString &) {};
        auto overrides = sourcesTestOverrides(store, credentials);
        overrides.push_back(core::urlOpenerProvider.overrideWithValue(opener));
        // The options are captured by value because the factory can run after makeContainer() has
        // returned.
        overrides.push_back(core::loggerServiceProvider.overrideWith(
            [options] { return std::make_shared<core::LoggerService>(options); }));
        for (const auto &extra : extraOverrides)
            overrides.push_back(extra);
        container = std::make_unique<state::Container>(std::move(overrides));
    }

    // Prepares what start-up prepares, then shows the settings screen in a window of `size`.
    void start(QSize size = {1280, 720})
    {
        // A container made by configure() is kept; a new one here would drop what was set up on
        // it.
        if (!container)
            makeContainer();
        // Both futures are finished before the screen exists, so its first reads do not meet cells
        // that are still loading.
        awaitTask(container->future(core::sharedPreferencesProvider));
        awaitTask(container->future(core::loggerServiceProvider));
        // The empty callback is deliberate: holding the subscription is what keeps the router in
        // use for the whole test.
        routerKept = container->listen(core::routerProvider, [](const std::shared_ptr<router::Router> &) {});
        harness = std::make_unique<ScreenHarness>(*container);
        window = harness->showScreen(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/Settings/SettingsScreen.qml")), {}, size);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The order matters: model() dereferences screen(), which can still be null on the first
        // tries.
        QTRY_VERIFY(screen() && model()->property("ready").toBool());
    }

    QQuickItem *screen() const { return harness ? harness->screenItem() : nullptr; }
    QObject *model() const { return screen()->property("model").value<QObject *>(); }
    QObject *sourcesModel() const
    {
        // Two steps: the screen's "sources" property is a section object, and the model sits on
        // that section. Both must exist, so call this after start().
        auto *section = screen()->property("sources").value<QObject *>();
        return section->property("model").value<QObject *>();
    }
    QAbstractItemModel *serverList() const
    {
        return qobject_cast<QAbstractItemModel *>(sourcesModel()->property("servers").value<QObject *>());
    }
    // Searches from the window's content item and not from the screen, so items placed beside the
    // screen are found too.
    QQuickItem *item(const QString &name) const { return window ? findItem(window->contentItem(), name) : nullptr; }
    QString snackText() const { return item(QStringLiteral("snackBarHost"))->property("currentText").toString(); }

    QString location() { return container->read(core::routerProvider)->location(); }
    QList<sources::MediaServer> servers() { return awaitTask(container->future(sources::configuredServersProvider)); }
    std::optional<QString> activeId() { return awaitTask(container->future(sources::activeServerIdProvider)); }

    // Adds the sources and makes `active` the active one, before the screen starts.
    void configure(const QList<sources::MediaServer> &list, const std::optional<QString> &active)
    {
        // Creates the container early so that the sources are stored in the one start() will use.
        if (!container)
            makeContainer();
        for (const auto &server : list)
            QVERIFY(awaitTask(container->read(sources::configuredServersProvider.notifier())->addServer(server)));
        // Set after the sources are added, so the id can name one of them; std::nullopt is passed
        // on as no active source.
        QVERIFY(awaitTask(container->read(sources::activeServerIdProvider.notifier())->setActiveId(active)));
    }
};

inline QString accessibleName(QQuickItem *item)
{
    // A null item and an item without an accessible interface both give an empty name. Qt keeps
    // ownership of the interface, so it is not deleted here.
    auto *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

inline QString accessibleDescription(QQuickItem *item)
{
    auto *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Description) : QString();
}

inline QAccessible::Role accessibleRole(QQuickItem *item)
{
    auto *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    // NoRole means that nothing is exposed to assistive technology, or that the item was not
    // found.
    return iface ? iface->role() : QAccessible::NoRole;
}

inline bool accessibleChecked(QQuickItem *item)
{
    auto *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    // False covers an unchecked item as well as a missing one, so a test expecting false should
    // also check that the item exists.
    return iface && iface->state().checked;
}

} // namespace velmo::test
