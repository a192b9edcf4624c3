/*
 * Blurs images, renders soft shadows and draws progress rings. For a shadow, drawShadow calls
 * shadowImage, which pads the shape's bounds by shadowReach, fills the shape and passes the
 * picture to blur. Shadow measures are logical pixels until shadowImage applies the device pixel
 * ratio; blur works in device pixels. Nothing is cached here, so a caller that repaints often
 * should keep the image.
 */
#include "features/chrome/chrome_paint.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ivro {

namespace {

// Widths of three box filters whose succession approximates a Gaussian of
// `sigma` (the standard "boxes for Gauss" construction).
std::array<int, 3> boxesForGauss(double sigma) {
    constexpr int n = 3;
    // A box of width w has variance (w * w - 1) / 12, and the variances of successive boxes add
    // up; this is the width at which n equal boxes reach sigma squared.
    const double wIdeal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int wl = static_cast<int>(std::floor(wIdeal));
    // Widths stay odd so that each box is centred on a pixel.
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    // The number of narrow boxes that brings the total variance closest. For sigma 2 the ideal
    // width is 4.12, so wl is 3 and wu is 5; mIdeal is 1.5, m becomes 2 and the widths are 3, 3,
    // 5.
    const double mIdeal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i)
        sizes[i] = i < m ? wl : wu;
    return sizes;
}

// One box blur of radius r along a line of n pixels (4 bytes each), `stride`
// bytes apart, from src into dst.
void boxBlurLine(const uchar* src, uchar* dst, int n, qsizetype stride, int r, bool extend) {
    if (n <= 0)
        return;
    const int width = 2 * r + 1;
    auto at = [&](int i, int c) -> int {
        if (i < 0 || i >= n) {
            if (!extend)
                return 0;
            i = std::clamp(i, 0, n - 1);
        }
        return src[i * stride + c];
    };
    for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int j = -r; j <= r; ++j)
            sum += at(j, c);
        for (int i = 0; i < n; ++i) {
            dst[i * stride + c] = static_cast<uchar>((sum + width / 2) / width);
            // Slides the window by one pixel, so the cost does not grow with r. With r = 1, going
            // from pixel 0 to 1 adds pixel 2 and drops pixel -1. The dropped pixel is read after
            // its output was written, so src and dst must not overlap.
            sum += at(i + r + 1, c) - at(i - r, c);
        }
    }
}

void boxBlur(QImage& image, QImage& scratch, int r, bool extend) {
    if (r <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    // Horizontal: image -> scratch; vertical: scratch -> image.
    for (int y = 0; y < h; ++y)
        boxBlurLine(image.constScanLine(y), scratch.scanLine(y), w, 4, r, extend);
    const qsizetype bpl = image.bytesPerLine();
    for (int x = 0; x < w; ++x)
        boxBlurLine(scratch.constBits() + x * 4, image.bits() + x * 4, h, bpl, r, extend);
}

} // namespace

void ChromePaint::blur(QImage& image, double sigma, bool extendEdges) {
    if (image.isNull() || sigma <= 0.3)
        return;
    // Averaging the channels separately needs premultiplied colour, or transparent pixels would
    // tint their neighbours.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // If this allocation fails, the row length is 0 and the check below leaves the image
    // unblurred.
    QImage scratch(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Both images must keep the same row length for the vertical pass.
    if (scratch.bytesPerLine() != image.bytesPerLine())
        return;
    for (int size : boxesForGauss(sigma))
        boxBlur(image, scratch, (size - 1) / 2, extendEdges);
}

double ChromePaint::sigmaForBlurRadius(double blurRadius) {
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0.0;
}

double ChromePaint::shadowReach(double blurRadius) {
    // Three sigma, where a Gaussian has all but faded. A blur radius of 12 gives sigma 7.43 and a
    // reach of 23.
    return std::ceil(3.0 * sigmaForBlurRadius(blurRadius));
}

QImage ChromePaint::shadowImage(const QPainterPath& shape, const QColor& color, double blurRadius,
                                double devicePixelRatio, QPointF* topLeft) {
    const double reach = shadowReach(blurRadius);
    const QRectF bounds = shape.boundingRect().adjusted(-reach, -reach, reach, reach);
    const double dpr = std::max(devicePixelRatio, 1.0);
    // toSize rounds to nearest, so the extra pixel keeps a size such as 20.4 from being cut to 20.
    QImage image((bounds.size() * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before blur works on the pixels.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, color);
    }
    blur(image, sigmaForBlurRadius(blurRadius) * dpr, false);
    // Set only after painting, because the painter would otherwise apply the ratio on top of the
    // explicit scale.
    image.setDevicePixelRatio(dpr);
    if (topLeft)
        *topLeft = bounds.topLeft();
    return image;
}

void ChromePaint::drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color,
                             QPointF offset, double blurRadius) {
    if (color.alpha() == 0 || shape.isEmpty())
        return;
    QPointF topLeft;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage image = shadowImage(shape, color, blurRadius, dpr, &topLeft);
    painter.drawImage(topLeft + offset, image);
}

void ChromePaint::drawProgressRing(QPainter& painter, const QRectF& box, double stroke, const QColor& color,
                                   const QColor& track, std::optional<double> value, double phase) {
    // A pen straddles its path, so half a stroke of inset keeps the ring inside the box.
    const QRectF ring = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    if (track.alpha() > 0) {
        painter.setPen(QPen(track, stroke));
        painter.drawEllipse(ring);
    }
    QPen pen(color, stroke);
    pen.setCapStyle(value ? Qt::FlatCap : Qt::RoundCap);
    painter.setPen(pen);
    // Angles are in 1/16 degree, counter-clockwise from three o'clock.
    if (value) {
        const double v = std::clamp(*value, 0.0, 1.0);
        // Starts at twelve o'clock, and the negative span runs clockwise: 0.25 gives -1440, a
        // quarter turn.
        if (v > 0)
            painter.drawArc(ring, 90 * 16, -qRound(v * 360 * 16));
    } else {
        // The arc grows and shrinks while the whole ring turns, so it reads as
        // "working" even when a frame is dropped.
        const double sweep = 30.0 + 240.0 * (0.5 - 0.5 * std::cos(2 * M_PI * phase));
        // Two full turns per phase, while the sweep goes from 30 degrees to 270 at phase 0.5 and
        // back, so phase 1 joins phase 0 without a jump.
        const double start = 90.0 - phase * 720.0;
        painter.drawArc(ring, qRound(start * 16), -qRound(sweep * 16));
    }
    painter.restore();
}

QColor ChromePaint::withOpacity(QColor color, double opacity) {
    // Multiplies the alpha the colour already has: 0.5 at opacity 0.5 becomes 0.25.
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

} // namespace ivro
