#include "features/chrome/chrome_style.h"

#include "features/chrome/chrome_fonts.h"

#include <QWidget>

#include <algorithm>

namespace ivro {

namespace {
double scaleWithFloor(QSizeF size, double floor) {
    if (size.width() <= 0 || size.height() <= 0)
        return 1.0;
    return std::max(std::min(size.width() / 360.0, size.height() / 760.0), floor);
}

QSizeF windowSizeOf(const QWidget* widget) {
    if (!widget)
        return {};
    const QWidget* window = widget->window();
    return QSizeF(window->size());
}

// Weight on the 100..900 scale to Qt's weight enum (same scale in Qt 6). The
// typeface ships one weight (400) and Qt synthesises emboldening only from Bold
// up, so semi-bold requests are raised to Bold to look heavier than the body.
QFont::Weight qtWeight(int cssWeight) {
    const int weight = std::clamp(cssWeight, 100, 900);
    return static_cast<QFont::Weight>(weight >= 600 && weight < 700 ? 700 : weight);
}
} // namespace

double ChromeStyle::scaleForSize(QSizeF size) {
    return scaleWithFloor(size, 0.9);
}

double ChromeStyle::scaleOf(const QWidget* widget) {
    return scaleForSize(windowSizeOf(widget));
}

double ChromeStyle::connectInstructionScaleForSize(QSizeF size) {
    return scaleWithFloor(size, 0.65);
}

double ChromeStyle::connectInstructionFontSizeOf(const QWidget* widget) {
    return 20.0 * connectInstructionScaleForSize(windowSizeOf(widget));
}

QSizeF ChromeStyle::capturedPhotoPreviewFrameSize(double height, double width, double maxWidth) {
    const double maxHeight = 0.75 * maxWidth;
    if (width > 0 && height > 0) {
        const double r = width / height;
        const double h1 = maxWidth / r;
        if (h1 > maxHeight)
            return {r * maxHeight, maxHeight};
        return {maxWidth, h1};
    }
    return {maxWidth, maxHeight};
}

double ChromeStyle::liveToolsPanelMaxHeight(bool showsBack, double topInset, double s, double windowHeight,
                                            double bottomOffset) {
    double top = topInset + 24 * s;
    if (showsBack)
        top += 72 * s + 8 * s;
    return std::max(windowHeight - bottomOffset - 72 * s - 8 * s - top, 0.0);
}

double ChromeStyle::captureBarBottomPaddingOf(const QWidget* widget) {
    return 24 * scaleOf(widget);
}

double ChromeStyle::captureBarClearanceOf(const QWidget* widget) {
    return 92 * scaleOf(widget);
}

double ChromeStyle::galleryFooterClearanceOf(const QWidget* widget) {
    return 100 * scaleOf(widget);
}

QSize ChromeStyle::preferredSizeOf(const QWidget* child) {
    if (!child)
        return {0, 0};
    return child->sizeHint()
        .expandedTo(child->minimumSize())
        .boundedTo(child->maximumSize())
        .expandedTo({0, 0});
}

QColor ChromeStyle::appBackground(AppVariant variant) {
    return QColor::fromRgba(variant == AppVariant::ivroScope ? 0xFF9BE198 : 0xFF71C5E8);
}

QColor ChromeStyle::chipColor(AppVariant variant) {
    return QColor::fromRgba(variant == AppVariant::ivroScope ? 0xC871C5E8 : 0x55444444);
}

QString ChromeStyle::typefaceFamily() {
    loadChromeFonts();
    return chromeTextFamily();
}

QFont ChromeStyle::text(double fontSize, int fontWeight) {
    QFont font(typefaceFamily());
    font.setPixelSize(std::max(1, qRound(fontSize)));
    font.setWeight(qtWeight(fontWeight));
    return font;
}

QString ChromeAssets::variantDir(AppVariant variant) {
    return static_cast<int>(variant) > 0 ? QStringLiteral(":/assets/chrome/ivroscope")
                                         : QStringLiteral(":/assets/chrome/ivroview");
}

QString ChromeAssets::logo() {
    return QStringLiteral(":/assets/chrome/vek-logo.png");
}

QString ChromeAssets::productName(AppVariant variant) {
    return variantDir(variant) + "/product_name.png";
}

QString ChromeAssets::usbNoConnection(AppVariant variant) {
    return variantDir(variant) + "/background_usb_no_connection.png";
}

QString ChromeAssets::wifiNoConnection(AppVariant variant) {
    return variantDir(variant) + "/background_wifi_no_connection.png";
}

} // namespace ivro
