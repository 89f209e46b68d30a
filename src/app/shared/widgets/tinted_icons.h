#pragma once

#include <QQuickImageProvider>

class QQmlEngine;

namespace velmo {

// The app's monochrome icons (icons/<glyph>.svg) drawn in one colour, for
// "image://velmoicon/<glyph>/<colour as rrggbb or aarrggbb>" at the size asked for. Every item
// that shows one icon in one colour at one size shares one picture through Qt's image cache;
// tinting the picture per item, as Qt's IconImage does, costs a copy and a texture per item.
class TintedIconProvider : public QQuickImageProvider {
public:
    TintedIconProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

// Puts the provider on the engine (under "velmoicon"), before the engine loads anything.
void installTintedIcons(QQmlEngine &engine);

} // namespace velmo
