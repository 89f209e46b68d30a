/*
 * Takes real windows through focus changes, minimising and hiding while a spy counts
 * returnedToForeground; the count grows by one only when a window comes back.
 */
#include "app/core/platform/app_lifecycle.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

using namespace velmo;

class TestAppLifecycle : public QObject {
    Q_OBJECT

private slots:
    void onlyAWindowBackFromMinimisedOrHiddenIsAReturn()
    {
        core::AppLifecycle lifecycle;
        QSignalSpy returns(&lifecycle, &core::AppLifecycle::returnedToForeground);
        QWindow main;
        QWindow other;
        main.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QCOMPARE(returns.size(), 0); // the first show is no return

        // Another window in front, focus moving about: no return.
        other.requestActivate();
        main.requestActivate();
        // An absent signal cannot be waited for, so late ones get 20 ms to arrive.
        QTest::qWait(20);
        QCOMPARE(returns.size(), 0);

        main.showMinimized();
        QTRY_VERIFY(main.windowStates() & Qt::WindowMinimized);
        main.showNormal();
        QTRY_COMPARE(returns.size(), 1);

        // The spy is never cleared: 2 means one return for minimising plus one for hiding.
        main.hide();
        main.show();
        QTRY_COMPARE(returns.size(), 2);
        QTest::qWait(20);
        QCOMPARE(returns.size(), 2);
    }
};

QTEST_MAIN(TestAppLifecycle)
#include "test_app_lifecycle.moc"
