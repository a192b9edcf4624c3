#include "features/chrome/chrome_glyphs.h"

#include "features/chrome/chrome_fonts.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ivro {

QFont ChromeGlyphs::font(double pixelSize) {
    loadChromeFonts();
    QFont font(chromeGlyphFamily());
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(QFont::Light);
    // Shaping would turn letter runs into ligatures; we address glyphs by code point.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QString ChromeGlyphs::text(ChromeGlyph glyph) {
    const char32_t codePoint = static_cast<char32_t>(glyph);
    return QString::fromUcs4(&codePoint, 1);
}

namespace {
// The outlined glyph font has only outlines of the capture marks; a record dot,
// pause bars and a stop square read far better solid. They are drawn on the
// font's 24-unit grid, where the filled symbols sit.
bool paintSolid(QPainter& painter, ChromeGlyph glyph, double size, const QColor& color) {
    const double u = size / 24.0;
    QPainterPath path;
    switch (glyph) {
    case ChromeGlyph::record:
        path.addEllipse(QPointF(0, 0), 8 * u, 8 * u);
        break;
    case ChromeGlyph::pause:
        path.addRoundedRect(QRectF(-6 * u, -7 * u, 4 * u, 14 * u), 0.8 * u, 0.8 * u);
        path.addRoundedRect(QRectF(2 * u, -7 * u, 4 * u, 14 * u), 0.8 * u, 0.8 * u);
        break;
    case ChromeGlyph::stop:
        path.addRoundedRect(QRectF(-6 * u, -6 * u, 12 * u, 12 * u), 1.2 * u, 1.2 * u);
        break;
    default:
        return false;
    }
    painter.fillPath(path, color);
    return true;
}
} // namespace

void ChromeGlyphs::paint(QPainter& painter, ChromeGlyph glyph, const QRectF& box, double size,
                         const QColor& color, int quarterTurns, bool mirrored) {
    if (size <= 0)
        return;
    const QFont glyphFont = font(size);
    // The pixel size is whole; scale the painter for the fractional rest so a
    // 24·s glyph is exactly that big at every scale.
    const double drawn = glyphFont.pixelSize();
    const double fit = size / drawn;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(box.center());
    painter.rotate(90.0 * (((quarterTurns % 4) + 4) % 4));
    if (paintSolid(painter, glyph, size, color)) {
        painter.restore();
        return;
    }
    painter.scale(mirrored ? -fit : fit, fit);
    painter.setFont(glyphFont);
    painter.setPen(color);
    painter.drawText(QPointF(-drawn / 2, drawn / 2), text(glyph));
    painter.restore();
}

} // namespace ivro
