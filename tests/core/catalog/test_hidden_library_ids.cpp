/*
 * Drives a stored list of hidden library ids through its provider and notifier, with an in-memory
 * store in place of the real preferences. A toggle is a task that writes the list and then
 * publishes it, so the tests await it before they compare what the container holds, what the store
 * holds and, in one test, the sequence of published lists. The quick-toggle test instead holds the
 * writes back and starts several toggles before it awaits the first.
 */
#include "app/core/catalog/hidden_library_ids.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/await_task.h"

#include <QtTest>

using namespace velmo;
using catalog::HiddenLibraryIds;
using catalog::hiddenLibraryIdsProvider;
using test::awaitTask;

namespace {

using Store = storage::InMemoryPreferenceStore;

// A container over the store with the hidden ids watched, as the library screens watch them.
struct Harness {
    // Passing a store lets two harnesses share one, which stands for a restart over the same
    // preferences; by default each harness gets an empty one.
    explicit Harness(std::shared_ptr<Store> given = std::make_shared<Store>())
        : store(std::move(given)), container(std::make_unique<state::Container>(std::vector<state::Override>{
                                       core::sharedPreferencesProvider.overrideWithValue(store)}))
    {
        // The listener captures this, so a Harness must stay at its address. It hears changes
        // only: the initial list is not added to published.
        watching =
            container->listen(hiddenLibraryIdsProvider, [this](const QStringList &ids) { published.append(ids); });
        notifier = container->read(hiddenLibraryIdsProvider.notifier());
    }
    QStringList state() const { return container->read(hiddenLibraryIdsProvider); }
    // Unset means that nothing was ever written, which is not the same as a stored empty list.
    std::optional<QStringList> stored() const { return store->getStringList(catalog::keys::hiddenLibraryIds); }

    // Declared before container, whose initializer reads this member because the parameter has
    // been moved from by then.
    std::shared_ptr<Store> store;
    std::unique_ptr<state::Container> container;
    state::Subscription watching;
    std::shared_ptr<HiddenLibraryIds> notifier;
    QList<QStringList> published;
};

const QString X = QStringLiteral("lib-x");
const QString Y = QStringLiteral("lib-y");

} // namespace

class TestHiddenLibraryIds : public QObject {
    Q_OBJECT

private slots:
    void aFreshInstallationHidesNothing()
    {
        Harness h;
        QCOMPARE(h.state(), QStringList());
        QVERIFY(!h.stored());
    }

    void togglesHideAndShowInOrder()
    {
        Harness h;
        QVERIFY(awaitTask(h.notifier->toggle(X)));
        QVERIFY(awaitTask(h.notifier->toggle(Y)));
        QCOMPARE(h.state(), (QStringList{X, Y}));
        QCOMPARE(h.stored(), std::optional<QStringList>(QStringList{X, Y}));
        QVERIFY(awaitTask(h.notifier->toggle(X)));
        QCOMPARE(h.state(), QStringList{Y});
        QCOMPARE(h.stored(), std::optional<QStringList>(QStringList{Y}));
        QCOMPARE(h.published, (QList<QStringList>{{X}, {X, Y}, {Y}}));
    }

    void togglingTwiceLeavesTheListAsItWas()
    {
        Harness h;
        QVERIFY(awaitTask(h.notifier->toggle(X)));
        QVERIFY(awaitTask(h.notifier->toggle(X)));
        QCOMPARE(h.state(), QStringList());
        // The key stays in the store with an empty list; it is not removed.
        QCOMPARE(h.stored(), std::optional<QStringList>(QStringList()));
    }

    // QtTest calls this first, then runs the test of the same name once for each row.
    void quickTogglesLoseNeitherChange_data()
    {
        QTest::addColumn<QStringList>("toggles");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("two libraries") << QStringList{X, Y} << QStringList{X, Y};
        // The second toggle must see the result of the first. If both started from the empty list,
        // both would add X and the outcome would be {X}.
        QTest::newRow("one library twice") << QStringList{X, X} << QStringList();
        QTest::newRow("three") << QStringList{X, Y, X} << QStringList{Y};
    }
    void quickTogglesLoseNeitherChange()
    {
        QFETCH(QStringList, toggles);
        QFETCH(QStringList, hidden);
        Harness h;
        h.store->pauseWrites(); // every toggle is asked for before the first write lands
        std::vector<QCoro::Task<Result<void>>> running;
        for (const auto &id : toggles)
            running.push_back(h.notifier->toggle(id));
        // Nothing is published ahead of the write, so the state is still empty while the writes
        // are paused.
        QCOMPARE(h.state(), QStringList());
        h.store->resumeWrites();
        for (auto &task : running)
            QVERIFY(awaitTask(std::move(task)));
        QCOMPARE(h.state(), hidden);
        QCOMPARE(h.stored(), std::optional<QStringList>(hidden));
    }

    void aFailedWriteChangesNothing()
    {
        Harness h;
        QVERIFY(awaitTask(h.notifier->toggle(X)));
        // Only one write fails, so the later toggle of Y can succeed.
        h.store->failNextWrite(QStringLiteral("Disk full"));
        const auto failed = awaitTask(h.notifier->toggle(Y));
        QVERIFY(!failed);
        QCOMPARE(failed.error().message(), QStringLiteral("Disk full"));
        QCOMPARE(h.state(), QStringList{X});
        QCOMPARE(h.stored(), std::optional<QStringList>(QStringList{X}));
        // The next toggle starts from what is stored.
        QVERIFY(awaitTask(h.notifier->toggle(Y)));
        QCOMPARE(h.state(), (QStringList{X, Y}));
    }

    void theStoredListIsReadAgainWhenTheCellIsCreated()
    {
        auto store = std::make_shared<Store>();
        QVERIFY(awaitTask(store->setStringList(catalog::keys::hiddenLibraryIds, {X, Y, X, QStringLiteral("gone")})));
        Harness h(store);
        // The list is taken as stored: duplicates stay, and so does an id that no test library
        // has.
        QCOMPARE(h.state(), (QStringList{X, Y, X, QStringLiteral("gone")}));
        // Only the first occurrence goes.
        QVERIFY(awaitTask(h.notifier->toggle(X)));
        QCOMPARE(h.state(), (QStringList{Y, X, QStringLiteral("gone")}));
        // A second container has its own cell, so this list can only come from the store.
        Harness again(store);
        QCOMPARE(again.state(), (QStringList{Y, X, QStringLiteral("gone")}));
    }
};

QTEST_GUILESS_MAIN(TestHiddenLibraryIds)
#include "test_hidden_library_ids.moc"
