#include "app/shared/widgets/frame_incubation.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>
#include <vector>

using namespace velmo;

namespace {

// Objects asked for the way a view asks for its cells ahead of need: asynchronously.
struct AsyncObjects {
    QQmlComponent component;
    std::vector<std::unique_ptr<QQmlIncubator>> incubators;

    AsyncObjects(QQmlEngine &engine, int count) : component(&engine)
    {
        component.setData("import QtQuick\nItem { Rectangle { width: 10; height: 10 } Text { text: \"cell\" } }",
                          QUrl(QStringLiteral("qrc:/test/Cell.qml")));
        for (int i = 0; i < count; ++i) {
            incubators.push_back(std::make_unique<QQmlIncubator>(QQmlIncubator::Asynchronous));
            component.create(*incubators.back());
        }
    }
    ~AsyncObjects()
    {
        for (auto &incubator : incubators)
            delete incubator->object();
    }
    bool allReady() const
    {
        for (const auto &incubator : incubators) {
            if (!incubator->isReady())
                return false;
        }
        return true;
    }
};

} // namespace

class TestFrameIncubation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With nothing on screen no frame comes: the objects are still made, on the timer.
    void objectsAreMadeWithoutFrames()
    {
        QQmlEngine engine;
        installFrameIncubation(engine);
        auto *controller = dynamic_cast<FrameIncubationController *>(engine.incubationController());
        QVERIFY(controller);

        AsyncObjects objects(engine, 200);
        QVERIFY(!objects.allReady());
        QTRY_VERIFY(objects.allReady());
        QVERIFY(controller->idleSlices() > 0);
        QCOMPARE(controller->frameSlices(), 0);
    }

    // While a window draws frames, the objects are made in the slices after them.
    void objectsAreMadeAfterTheFramesOfAWindow()
    {
        QQmlEngine engine;
        installFrameIncubation(engine);
        auto *controller = dynamic_cast<FrameIncubationController *>(engine.incubationController());
        QQuickWindow window;
        window.resize(200, 200);
        QQmlComponent spinning(&engine);
        spinning.setData("import QtQuick\nRectangle { width: 50; height: 50; color: \"teal\"\n"
                         "    RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: -1 } }",
                         QUrl(QStringLiteral("qrc:/test/Spinning.qml")));
        std::unique_ptr<QQuickItem> content(qobject_cast<QQuickItem *>(spinning.create()));
        QVERIFY2(content, qPrintable(spinning.errorString()));
        content->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // More than one slice's worth, so that frames come while they are made.
        AsyncObjects objects(engine, 2000);
        QTRY_VERIFY(objects.allReady());
        QVERIFY(controller->frameSlices() > 0);
    }
};

QTEST_MAIN(TestFrameIncubation)
#include "test_frame_incubation.moc"
