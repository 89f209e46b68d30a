/*
 * Brings up the player page in a real window and gives tests short ways to drive and inspect it.
 * open() builds the container through start(), subscribes to a few providers, moves the router and
 * then loads the QML, in that order, because the page object handed to the screen is the router's
 * current page. Stored settings and downloadRecord have to be set before open(), which reads or
 * copies them. The request and build counters are shared integers, so the provider overrides can
 * raise them while the test reads them.
 */
#pragma once

// The player screen over the real controller and handler on a scripted engine and catalogue, a
// fake clock, a fake connectivity monitor and the app's route table; shown on its own in a
// window, with the router's location telling whether it closed.

#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/downloads/download_status_provider.h"
#include "app/core/library/library_providers.h"
#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/features/player/presentation/providers/player_controller.h"
#include "app/features/player/presentation/screens/screen_wake_lock_provider.h"
#include "platform/connectivity/fake_connectivity_monitor.h"
#include "platform/router/router.h"
#include "player_fixture.h"
#include "support/screens/screen_harness.h"
#include "support/screens/screen_input.h"
#include "support/settings_helpers.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <any>
#include <memory>

namespace velmo::test {

namespace screen_detail {
// Arguments come by value so that the coroutine frame keeps the repository and the counter alive
// across the co_await, after the lambda that started it has returned.
inline QCoro::Task<media::MediaItem> itemFrom(std::shared_ptr<FakeRepository> repository, QString id,
                                              std::shared_ptr<int> requests)
{
    // Counted before the request goes out, so a lookup that fails counts too.
    ++*requests;
    auto answer = co_await repository->getItem(id);
    // Turns a failed result into an exception, which makes the provider's task fail instead of
    // yielding an item.
    if (!answer)
        throw Error(answer.error().message());
    co_return *answer;
}
inline QCoro::Task<std::optional<media::DownloadItem>> recordOf(std::optional<media::DownloadItem> record)
{
    co_return record;
}
// The row is empty whatever the catalogue holds; what a test reads is how many times it was built.
inline QCoro::Task<QList<media::MediaItem>> countedRows(std::shared_ptr<int> builds)
{
    ++*builds;
    co_return QList<media::MediaItem>{};
}
} // namespace screen_detail

struct PlayerScreenFixture : PlayerFixture {
    using ConnectionKind = connectivity::ConnectionKind;

    std::shared_ptr<connectivity::FakeConnectivityMonitor> monitor =
        std::make_shared<connectivity::FakeConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Ethernet});
    std::shared_ptr<power::FakeWakeLock> screenLock = std::make_shared<power::FakeWakeLock>();
    std::shared_ptr<router::Router> router =
        std::make_shared<router::Router>(core::appRoutes({}), core::notFoundScreen(), router::Router::Redirect());
    // What the download lookup answers for every item.
    std::optional<media::DownloadItem> downloadRecord;
    std::shared_ptr<int> itemRequests = std::make_shared<int>(0);
    std::shared_ptr<int> resumeBuilds = std::make_shared<int>(0);
    std::shared_ptr<int> nextUpBuilds = std::make_shared<int>(0);
    std::vector<state::Subscription> kept;
    std::unique_ptr<ScreenHarness> harness;
    QQuickWindow *window = nullptr;

    // The window goes first, while the subscriptions and the container it was built over still
    // exist. The container belongs to the base class, so it outlives this body.
    ~PlayerScreenFixture()
    {
        harness.reset();
        kept.clear();
    }

    // Settings as the store holds them, before start().
    void setPreference(const char *key, qint64 value) { awaitTask(store->setInt(QLatin1String(key), value)); }
    void presets(settings::QualityProfile wifi, settings::QualityProfile mobile)
    {
        setPreference("pref_wifi_playback_quality", settings::position(wifi));
        setPreference("pref_mobile_playback_quality", settings::position(mobile));
    }

    // Builds the container, puts the player's page over "/home" (or alone) and shows the screen.
    void open(const QString &itemId, std::any extra = {}, bool overAnotherPage = true)
    {
        // Local copies let the lambdas capture values instead of this. The counters stay shared
        // with the fixture, but the download record is a snapshot: changing downloadRecord after
        // open() has no effect.
        auto repo = repository;
        auto requests = itemRequests;
        auto record = downloadRecord;
        auto resume = resumeBuilds;
        auto nextUp = nextUpBuilds;
        start(true,
              {core::connectivityMonitorProvider.overrideWithValue(
                   std::shared_ptr<connectivity::IConnectivityMonitor>(monitor)),
               player::screenWakeLockProvider.overrideWithValue(std::shared_ptr<power::IWakeLock>(screenLock)),
               core::routerProvider.overrideWithValue(router),
               library::itemDetailProvider.overrideWith(
                   [repo, requests](state::Ref, QString id) { return screen_detail::itemFrom(repo, id, requests); }),
               downloads::downloadStatusProvider.overrideWith(
                   [record](state::Ref, QString) { return screen_detail::recordOf(record); }),
               library::resumeItemsProvider.overrideWith(
                   [resume](state::Ref) { return screen_detail::countedRows(resume); }),
               library::nextUpItemsProvider.overrideWith(
                   [nextUp](state::Ref) { return screen_detail::countedRows(nextUp); })});
        // These listeners do nothing with the values; they keep the settings and both rows in use
        // for the fixture's life, so the rows are built even though the player page is the one
        // screen shown.
        kept.push_back(container->listen(settings::settingsProvider, [](const settings::SettingsState &) {}));
        kept.push_back(container->listen(library::resumeItemsProvider, [](const auto &) {}));
        kept.push_back(container->listen(library::nextUpItemsProvider, [](const auto &) {}));
        // With home underneath, closing the player has a page to return to, which location() then
        // shows; otherwise the player is the sole page.
        if (overAnotherPage) {
            router->go(core::routes::home, std::any());
            router->push(core::routes::playerOf(itemId), std::move(extra));
        } else {
            router->go(core::routes::playerOf(itemId), std::move(extra));
        }
        harness = std::make_unique<ScreenHarness>(*container);
        window = harness->showScreen(
            QUrl(QStringLiteral("qrc:/qt/qml/Velmo/Player/VideoPlayerScreen.qml")),
            {{QStringLiteral("routePage"), QVariant::fromValue(static_cast<QObject *>(router->currentPage()))}});
        // A failed check returns from open() and not from the calling test, and these macros need
        // a function that returns void.
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(screen());
    }

    QQuickItem *screen() const { return harness ? harness->screenItem() : nullptr; }
    // Needs a screen on show: before open() screen() is null.
    QObject *model() const { return screen()->property("model").value<QObject *>(); }
    QQuickItem *item(const QString &name) const { return window ? findItem(window->contentItem(), name) : nullptr; }
    // Popups live in the window's overlay, outside the screen.
    QObject *popup(const QString &name) const { return screen()->findChild<QObject *>(name); }
    QString location() const { return router->location(); }
    player::PlayerState state() const { return container->read(player::playerControllerProvider); }
    bool controlsShown() const { return item(QStringLiteral("controlsLayer"))->isVisible(); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(window, k, modifiers); }
    void advanceSeconds(double seconds)
    {
        // The fraction below a millisecond is dropped. 0.25 s becomes 250 ms, run as steps of 100,
        // 100 and 50 ms with the event loop served after each.
        advance(std::chrono::milliseconds(static_cast<qint64>(seconds * 1000)), std::chrono::milliseconds(100));
    }
};

} // namespace velmo::test
