#include "app/shared/widgets/card_button.h"
#include "app/shared/widgets/card_overlay.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using velmo::CardButton;
using velmo::CardOverlay;

namespace {

// Takes every key that reaches it, as the grid around a card takes the arrows.
class KeyCatcher : public QQuickItem {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        keys.append(event->key());
        event->accept();
    }
};

// A card button of 100 × 100 at (50, 50) in a shown window, inside an item that catches the keys
// the button leaves.
struct ButtonStage {
    QQuickWindow window;
    KeyCatcher around;
    CardButton button;
    QSignalSpy clicks{&button, &CardButton::clicked};
    QSignalSpy menus{&button, &CardButton::actionMenuRequested};

    ButtonStage()
    {
        window.resize(200, 200);
        around.setParentItem(window.contentItem());
        around.setSize(QSizeF(200, 200));
        button.setParentItem(&around);
        button.setPosition(QPointF(50, 50));
        button.setSize(QSizeF(100, 100));
        window.show();
    }
};

QColor pixelAt(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 4 && qAbs(a.green() - b.green()) <= 4 && qAbs(a.blue() - b.blue()) <= 4;
}

} // namespace

class TestCardParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A click is a press and a release inside; a release outside clicks nothing and leaves the
    // button up. A click gives the focus, by the mouse.
    void mouseClicks_data()
    {
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<int>("clicks");
        QTest::newRow("inside") << QPoint(100, 100) << 1;
        QTest::newRow("moved out") << QPoint(180, 180) << 0;
    }
    void mouseClicks()
    {
        QFETCH(QPoint, releaseAt);
        QFETCH(int, clicks);
        ButtonStage stage;
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        QTest::mousePress(&stage.window, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(stage.button.isDown());
        QVERIFY(stage.button.hasActiveFocus());
        QCOMPARE(stage.button.focusReason(), Qt::MouseFocusReason);
        QTest::mouseMove(&stage.window, releaseAt);
        QCOMPARE(stage.button.isDown(), clicks == 1);
        QTest::mouseRelease(&stage.window, Qt::LeftButton, {}, releaseAt);
        QVERIFY(!stage.button.isDown());
        QCOMPARE(stage.clicks.size(), clicks);
    }

    // A drag of the view the button lies in (a grid flicked with the mouse) takes the press over:
    // the button goes up and clicks nothing.
    void aFlickTakesThePressOver()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nFlickable { width: 200; height: 200; contentHeight: 2000 }", QUrl());
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(view, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(200, 200);
        view->setParentItem(window.contentItem());
        CardButton button;
        button.setParentItem(view->property("contentItem").value<QQuickItem *>());
        button.setSize(QSizeF(200, 200));
        QSignalSpy clicks(&button, &CardButton::clicked);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(100, 150));
        QVERIFY(button.isDown());
        for (int y = 145; y >= 50; y -= 5)
            QTest::mouseMove(&window, QPoint(100, y));
        QVERIFY(!button.isDown());
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(100, 50));
        QCOMPARE(clicks.size(), 0);
        QVERIFY(view->property("contentY").toReal() > 0);
    }

    // Space clicks on its release (down while held), Return and Enter at once; the Menu key and
    // Shift+F10 ask for the action menu. Every other key goes on to the items around the button.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("menus");
        QTest::addColumn<bool>("passedOn");
        QTest::newRow("space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << 1 << 0 << false;
        QTest::newRow("return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 1 << 0 << false;
        QTest::newRow("enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 1 << 0 << false;
        QTest::newRow("menu") << int(Qt::Key_Menu) << Qt::KeyboardModifiers() << 0 << 1 << false;
        QTest::newRow("shift+f10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0 << 1 << false;
        QTest::newRow("f10") << int(Qt::Key_F10) << Qt::KeyboardModifiers() << 0 << 0 << true;
        QTest::newRow("right") << int(Qt::Key_Right) << Qt::KeyboardModifiers() << 0 << 0 << true;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, clicks);
        QFETCH(int, menus);
        QFETCH(bool, passedOn);
        ButtonStage stage;
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        stage.button.forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(stage.button.focusReason(), Qt::TabFocusReason);
        QTest::keyPress(&stage.window, Qt::Key(key), modifiers);
        if (key == Qt::Key_Space) {
            QVERIFY(stage.button.isDown());
            QCOMPARE(stage.clicks.size(), 0);
        }
        QTest::keyRelease(&stage.window, Qt::Key(key), modifiers);
        QVERIFY(!stage.button.isDown());
        QCOMPARE(stage.clicks.size(), clicks);
        QCOMPARE(stage.menus.size(), menus);
        QCOMPARE(stage.around.keys.contains(key), passedOn);
    }

    // Without a focus policy the button takes the focus neither by Tab nor by a click, and still
    // clicks.
    void noFocusPolicy()
    {
        ButtonStage stage;
        stage.button.setFocusPolicy(Qt::NoFocus);
        QVERIFY(!stage.button.activeFocusOnTab());
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        QTest::mouseClick(&stage.window, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(!stage.button.hasActiveFocus());
        QCOMPARE(stage.clicks.size(), 1);
    }

    // The overlay draws only what it is asked for: the bar along the bottom edge filled to the
    // progress over its dark track, the shade over the whole area, the ring 3 px outside it.
    void overlayDrawsWhatItIsAskedFor()
    {
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(140, 190);
        CardOverlay overlay;
        overlay.setParentItem(window.contentItem());
        overlay.setPosition(QPointF(20, 20));
        overlay.setSize(QSizeF(100, 150));
        overlay.setBarColor(QColor(0, 0xa4, 0xdc));
        overlay.setShadeColor(QColor(0xff, 0, 0));
        overlay.setRingColor(QColor(0, 0x80, 0));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto shown = [&](const std::function<bool(const QImage &)> &check) {
            return QTest::qWaitFor([&] { return check(window.grabWindow().convertToFormat(QImage::Format_RGB32)); });
        };
        const QColor white(Qt::white);
        QVERIFY(shown([&](const QImage &image) {
            return near(pixelAt(image, 70, 168), white) && near(pixelAt(image, 70, 95), white)
                && near(pixelAt(image, 18, 95), white);
        }));

        // Each part on its own, and gone again when it alone is switched off.
        overlay.setProgress(0.5);
        // Black at 60 % over white.
        const QColor track(102, 102, 102);
        QVERIFY(shown([&](const QImage &image) {
            return near(pixelAt(image, 30, 168), QColor(0, 0xa4, 0xdc)) && near(pixelAt(image, 110, 168), track)
                && near(pixelAt(image, 30, 164), white) && near(pixelAt(image, 70, 95), white);
        }));
        overlay.setProgress(-1);
        QVERIFY(shown([&](const QImage &image) { return near(pixelAt(image, 30, 168), white); }));

        overlay.setRingVisible(true);
        QVERIFY(shown([&](const QImage &image) {
            return near(pixelAt(image, 18, 95), QColor(0, 0x80, 0)) && near(pixelAt(image, 121, 95), QColor(0, 0x80, 0))
                && near(pixelAt(image, 14, 95), white) && near(pixelAt(image, 70, 95), white);
        }));
        overlay.setRingVisible(false);
        QVERIFY(shown([&](const QImage &image) { return near(pixelAt(image, 18, 95), white); }));

        overlay.setShade(0.5);
        QVERIFY(shown([&](const QImage &image) {
            return near(pixelAt(image, 70, 95), QColor(0xff, 0x80, 0x80))
                && near(pixelAt(image, 70, 168), QColor(0xff, 0x80, 0x80));
        }));
        overlay.setShade(0);
        QVERIFY(shown([&](const QImage &image) { return near(pixelAt(image, 70, 95), white); }));
    }
};

QTEST_MAIN(TestCardParts)
#include "test_card_parts.moc"
