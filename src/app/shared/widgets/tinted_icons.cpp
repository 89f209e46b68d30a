/*
 * Answers image requests by reading a glyph's SVG resource and filling its shape with the colour
 * named in the id.
 */
#include "app/shared/widgets/tinted_icons.h"

#include <QColor>
#include <QImageReader>
#include <QPainter>
#include <QQmlEngine>
#include <QRegularExpression>

namespace velmo {

TintedIconProvider::TintedIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage TintedIconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Glyph names allow no dots or slashes, so an id cannot lead outside the icon folder; other
    // ids give a null image.
    static const QRegularExpression form(QStringLiteral("^([a-z0-9_]+)/([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    const auto match = form.match(id);
    if (!match.hasMatch())
        return {};
    QImageReader reader(QStringLiteral(":/qt/qml/Velmo/Widgets/icons/") + match.captured(1) + QStringLiteral(".svg"));
    // Set before read(), so the SVG is rendered at the requested size instead of being scaled
    // afterwards.
    if (requestedSize.width() > 0 && requestedSize.height() > 0)
        reader.setScaledSize(requestedSize);
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // The same tint as Qt's IconImage: the colour wherever the icon is drawn, in its coverage.
    QPainter painter(&image);
    // SourceIn keeps the existing alpha: a half-covered edge pixel gets the colour at half
    // strength.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), QColor(u'#' + match.captured(2)));
    painter.end();
    if (size)
        *size = image.size();
    return image;
}

void installTintedIcons(QQmlEngine &engine)
{
    // The engine takes ownership of the provider.
    engine.addImageProvider(QStringLiteral("velmoicon"), new TintedIconProvider);
}

} // namespace velmo
