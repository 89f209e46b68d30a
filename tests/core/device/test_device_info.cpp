/*
 * Checks that a device id is created once, stored and reused, and that package details and
 * permission answers come without any setup. The device tests put a preference store under a
 * container with containerOver, then read the cell through deviceInfoOf, which turns a thrown
 * error into text, or through readDeviceInfo, which treats such an error as fatal. The in-memory
 * store can pause, fail and count writes, which exposes when an id is written; the restart test
 * uses an SQLite file instead, because its data has to outlive the store object.
 */
#include "app/core/device/device_info_provider.h"
#include "app/core/device/package_info_provider.h"
#include "app/core/permissions/permission_service.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "platform/storage/in_memory_preference_store.h"
#include "platform/storage/sqlite_preference_store.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QtTest>

using namespace velmo;
using namespace velmo::core;

namespace {

using Store = storage::InMemoryPreferenceStore;

// The override shares ownership of the store, so a test can go on pausing, resuming or inspecting
// it after handing it over.
std::unique_ptr<state::Container> containerOver(std::shared_ptr<storage::PreferenceStore> store)
{
    return std::make_unique<state::Container>(
        std::vector<state::Override>{sharedPreferencesProvider.overrideWithValue(store)});
}

// The cell's value, or its error text. (QCoro 0.8's waitFor hangs on a task that throws late.)
QCoro::Task<std::variant<DeviceInfo, QString>> deviceInfoOf(state::Container *container)
{
    try {
        // The container is reached through a plain pointer across the suspension, so it must
        // outlive the task.
        co_return co_await container->future(deviceInfoProvider);
    } catch (const std::exception &) {
        // The text is made inside the handler because current_exception() has something to return
        // only while the exception is being handled.
        co_return describeException(std::current_exception());
    }
}

// For tests that expect success. An error ends the whole test program here, so a test that expects
// one waits on deviceInfoOf itself.
DeviceInfo readDeviceInfo(state::Container &container)
{
    auto result = QCoro::waitFor(deviceInfoOf(&container));
    if (auto *error = std::get_if<QString>(&result))
        qFatal("deviceInfoProvider failed: %s", qPrintable(*error));
    return std::get<DeviceInfo>(result);
}

} // namespace

class TestDeviceInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void idIsCreatedOnceAndKeptAcrossRestarts();
    void storedEmptyIdIsUsedAsIs();
    void readersDuringTheFirstComputationShareOneId();
    void failedWriteOfNewIdFailsTheCell();
    void packageInfoComesFromTheProjectVersion();
    void permissionRequestsAnswerYesAtOnce();

private:
    // One set of directories serves the whole test object; the restart test keeps its database
    // file there.
    test::IsolatedUserDirs m_dirs;
};

void TestDeviceInfo::idIsCreatedOnceAndKeptAcrossRestarts()
{
    const QString path = m_dirs.root() + QStringLiteral("/prefs.sqlite");
    // Declared outside the block so that it outlives the first store and container.
    DeviceInfo first;
    {
        // The block ends the first run: its store and container are gone before the file is opened
        // again, so the second id cannot come from memory.
        auto store = QCoro::waitFor(storage::SqlitePreferenceStore::open(path));
        auto container = containerOver(store);
        first = readDeviceInfo(*container);
        QCOMPARE(store->getString(QStringLiteral("app_device_id")), first.deviceId);
    }
    // The shape of a random UUID in lower case: the third group starts with the version digit 4,
    // the fourth with the variant digit 8, 9, a or b.
    static const QRegularExpression uuidV4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QVERIFY2(uuidV4.match(first.deviceId).hasMatch(), qPrintable(first.deviceId));
    QCOMPARE(first.deviceName, QStringLiteral("Linux"));
    QCOMPARE(first.clientName, QStringLiteral("Korvel Velmo"));
    QCOMPARE(first.clientVersion, QStringLiteral("1.0.10"));

    // The next start reads the same id from the file.
    auto store = QCoro::waitFor(storage::SqlitePreferenceStore::open(path));
    auto container = containerOver(store);
    QCOMPARE(readDeviceInfo(*container), first);
}

void TestDeviceInfo::storedEmptyIdIsUsedAsIs()
{
    auto store = std::make_shared<Store>();
    QVERIFY(QCoro::waitFor(store->setString(QStringLiteral("app_device_id"), QString())).has_value());
    auto container = containerOver(store);
    const auto info = readDeviceInfo(*container);
    QCOMPARE(info.deviceId, QString());
    QCOMPARE(store->getString(QStringLiteral("app_device_id")), QString());
    // An id created by the read would have been stored with a second write.
    QCOMPARE(store->writeCount(), 1); // only the seeding write
}

void TestDeviceInfo::readersDuringTheFirstComputationShareOneId()
{
    auto store = std::make_shared<Store>();
    store->pauseWrites(); // the first computation waits inside its write
    auto container = containerOver(store);
    // A QCoro task starts running when it is called, so both readers are under way before either
    // is waited for. The second one meets a computation that is still stuck in its write.
    auto first = deviceInfoOf(container.get());
    auto second = deviceInfoOf(container.get());
    QVERIFY(!first.isReady());
    QVERIFY(!second.isReady());
    // Has to come before the waits below, which would otherwise never end.
    store->resumeWrites();

    const auto a = std::get<DeviceInfo>(QCoro::waitFor(std::move(first)));
    const auto b = std::get<DeviceInfo>(QCoro::waitFor(std::move(second)));
    QCOMPARE(a.deviceId, b.deviceId);
    QCOMPARE(a, b);
    // Equal ids alone could come from a later read of the store; a single write shows that a
    // single id was made.
    QCOMPARE(store->writeCount(), 1);
    QCOMPARE(readDeviceInfo(*container), a);
}

void TestDeviceInfo::failedWriteOfNewIdFailsTheCell()
{
    auto store = std::make_shared<Store>();
    // Armed for one write only, which is what lets the second computation further down succeed.
    store->failNextWrite(QStringLiteral("disk full"));
    auto container = containerOver(store);
    const auto result = QCoro::waitFor(deviceInfoOf(container.get()));
    QVERIFY(std::holds_alternative<QString>(result));
    QCOMPARE(std::get<QString>(result), QStringLiteral("disk full"));
    // The id whose write failed is not left behind, so the next computation starts from nothing.
    QVERIFY(!store->contains(QStringLiteral("app_device_id")));

    // Computed again, it creates an id and succeeds.
    container->invalidate(deviceInfoProvider);
    // Without the invalidation above, the cell would still hold its failed result.
    const auto retried = readDeviceInfo(*container);
    QCOMPARE(store->getString(QStringLiteral("app_device_id")), retried.deviceId);
}

void TestDeviceInfo::packageInfoComesFromTheProjectVersion()
{
    // No store is overridden here: the package details do not depend on the preferences.
    state::Container container;
    const auto info = QCoro::waitFor(container.future(packageInfoProvider));
    QCOMPARE(info.version, QStringLiteral("1.0.10"));
    QVERIFY(!info.buildNumber.isEmpty());
    QCOMPARE(info.appName, QStringLiteral("Korvel Velmo"));
}

void TestDeviceInfo::permissionRequestsAnswerYesAtOnce()
{
    state::Container container;
    auto service = container.read(permissionServiceProvider.notifier());
    auto storage = service->requestStoragePermission();
    auto notifications = service->requestNotificationPermission();
    // Asked before the event loop gets a turn, so both answers must be there when the calls
    // return.
    QVERIFY(storage.isReady());
    QVERIFY(notifications.isReady());
    QVERIFY(QCoro::waitFor(std::move(storage)));
    QVERIFY(QCoro::waitFor(std::move(notifications)));
}

QTEST_GUILESS_MAIN(TestDeviceInfo)
#include "test_device_info.moc"
