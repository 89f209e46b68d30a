#include "app/shared/widgets/tinted_icon.h"
#include "app/shared/widgets/tinted_icons.h"

#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

// The screens draw every icon in a tint of their own (TintedIconProvider), which replaces each colour of
// the picture: a detail painted in a second colour (white on black) turns into the tint too and
// the icon becomes a blank shape. A filled icon must show its detail by leaving it out.
class TestIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyIconIsDrawnInOneColour()
    {
        QStringList checked;
        QDirIterator icons(QStringLiteral(":/qt/qml/Velmo/Widgets/icons"), {QStringLiteral("*.svg")});
        while (icons.hasNext()) {
            const QString path = icons.next();
            QImageReader reader(path);
            reader.setScaledSize(QSize(48, 48));
            const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(!image.isNull(), qPrintable(path + u' ' + reader.errorString()));
            int painted = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    if (qAlpha(pixel) == 0)
                        continue;
                    ++painted;
                    QVERIFY2(qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) < 48,
                             qPrintable(QStringLiteral("%1 has another colour at %2,%3").arg(path).arg(x).arg(y)));
                }
            }
            QVERIFY2(painted > 0, qPrintable(path));
            checked << QFileInfo(path).baseName();
        }
        QVERIFY(checked.contains(QStringLiteral("movie_filled")));
    }

    // The provider draws the icon's own shape, at the size asked for, in the colour named (with
    // its alpha); a malformed name or a glyph that does not exist gives no picture.
    void theProviderTintsTheIconsShape()
    {
        velmo::TintedIconProvider provider;
        QSize size;
        const QImage tinted = provider.requestImage(QStringLiteral("movie/80336699"), &size, QSize(40, 40))
                                  .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(size, QSize(40, 40));
        QImageReader reader(QStringLiteral(":/qt/qml/Velmo/Widgets/icons/movie.svg"));
        reader.setScaledSize(QSize(40, 40));
        const QImage shape = reader.read().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(tinted.size(), shape.size());
        int full = 0;
        for (int y = 0; y < shape.height(); ++y) {
            for (int x = 0; x < shape.width(); ++x) {
                const QRgb pixel = tinted.pixel(x, y);
                // Coverage times the colour's own alpha (0x80), rounded.
                QVERIFY(qAbs(qAlpha(pixel) - qAlpha(shape.pixel(x, y)) * 0x80 / 255) <= 1);
                if (qAlpha(shape.pixel(x, y)) == 255) {
                    ++full;
                    QVERIFY(qAbs(qRed(pixel) - 0x33) <= 2 && qAbs(qGreen(pixel) - 0x66) <= 2
                            && qAbs(qBlue(pixel) - 0x99) <= 2);
                }
            }
        }
        QVERIFY(full > 0);
        QCOMPARE(provider.requestImage(QStringLiteral("movie/336699"), &size, QSize(24, 24)).size(), QSize(24, 24));
        for (const auto *id : {"nothing_here/336699", "../icons/movie/336699", "movie/33669", "movie", ""})
            QVERIFY2(provider.requestImage(QString::fromLatin1(id), &size, QSize(24, 24)).isNull(), id);
    }

    // The icon item draws the provider's picture at its size, centred, over what lies beneath,
    // and draws it again in a new colour; without a glyph it draws nothing.
    void theIconItemDrawsTheTintedPicture()
    {
        QQmlEngine engine;
        velmo::installTintedIcons(engine);
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(100, 100);
        velmo::TintedIcon icon;
        QQmlEngine::setContextForObject(&icon, engine.rootContext());
        icon.setParentItem(window.contentItem());
        icon.setSize(QSizeF(100, 100));
        icon.setGlyph(QStringLiteral("movie"));
        icon.setIconSize(48);
        icon.setColor(QColor(0xcc, 0x22, 0x00));
        QCOMPARE(QSizeF(icon.implicitWidth(), icon.implicitHeight()), QSizeF(48, 48));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        velmo::TintedIconProvider provider;
        const auto expected = [&](const QString &id) {
            QImage over(100, 100, QImage::Format_ARGB32);
            over.fill(Qt::white);
            QPainter painter(&over);
            painter.drawImage(26, 26, provider.requestImage(id, nullptr, QSize(48, 48)));
            painter.end();
            return over;
        };
        const auto matches = [&](const QImage &want) {
            const QImage shown = window.grabWindow().convertToFormat(QImage::Format_ARGB32);
            if (shown.size() != want.size())
                return false;
            for (int y = 0; y < want.height(); ++y) {
                for (int x = 0; x < want.width(); ++x) {
                    const QRgb a = shown.pixel(x, y);
                    const QRgb b = want.pixel(x, y);
                    if (qAbs(qRed(a) - qRed(b)) > 3 || qAbs(qGreen(a) - qGreen(b)) > 3 || qAbs(qBlue(a) - qBlue(b)) > 3)
                        return false;
                }
            }
            return true;
        };
        QTRY_VERIFY(matches(expected(QStringLiteral("movie/cc2200"))));
        icon.setColor(QColor(0x00, 0x44, 0xaa));
        QTRY_VERIFY(matches(expected(QStringLiteral("movie/0044aa"))));
        icon.setGlyph(QString());
        QImage blank(100, 100, QImage::Format_ARGB32);
        blank.fill(Qt::white);
        QTRY_VERIFY(matches(blank));
    }
};

QTEST_MAIN(TestIcons)
#include "test_icons.moc"
