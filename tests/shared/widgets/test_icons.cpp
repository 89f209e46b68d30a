#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QtTest>

// The screens draw every icon in a tint of their own (IconImage), which replaces each colour of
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
};

QTEST_MAIN(TestIcons)
#include "test_icons.moc"
