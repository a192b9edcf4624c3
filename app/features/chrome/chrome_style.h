#pragma once

#include "features/chrome/app_variant.h"

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>

class QWidget;

namespace ivro {

// The shared look: one scale factor from the window size, the variant colours and
// the text style. Every "N·s" size is N logical pixels times scaleOf(widget).
struct ChromeStyle {
    static double scaleForSize(QSizeF size);
    // Scale of the window that holds `widget` (1.0 while it has no size).
    static double scaleOf(const QWidget* widget);
    static double connectInstructionScaleForSize(QSizeF size);
    static double connectInstructionFontSizeOf(const QWidget* widget);
    // Largest box of the photo's aspect ratio inside maxWidth x (0.75 x maxWidth);
    // a 4:3 box of that size when width or height is not positive.
    static QSizeF capturedPhotoPreviewFrameSize(double height, double width, double maxWidth);
    static double liveToolsPanelMaxHeight(bool showsBack, double topInset, double scale, double windowHeight,
                                          double bottomOffset);
    static double galleryFooterClearanceOf(const QWidget* widget);
    // The capture bar the shell pins to the bottom of the window: its distance
    // from the bottom edge (24·s) and the height content leaves free above that
    // edge for it (92·s). The bar carries the object name captureBarName, which
    // is how the window's messages find it and stay clear of it.
    static double captureBarBottomPaddingOf(const QWidget* widget);
    static double captureBarClearanceOf(const QWidget* widget);
    static constexpr const char* captureBarName = "captureBar";
    // The size a container should give `child`: its size hint within its
    // minimum and maximum sizes (a fixed-size child without a layout has no hint).
    static QSize preferredSizeOf(const QWidget* child);

    static QColor appBackground(AppVariant variant);
    static QColor appBackground() { return appBackground(AppVariantConfig::current()); }
    static QColor chipColor(AppVariant variant);
    static QColor chipColor() { return chipColor(AppVariantConfig::current()); }
    static QColor accent() { return QColor::fromRgba(0xFFFFB549); }
    static constexpr double disabledOpacity = 0.35;

    // A font in the application typeface; fontWeight uses the CSS scale (100..900).
    static QFont text(double fontSize, int fontWeight = 400);
    static QString typefaceFamily();
};

// Packaged pictures; paths are Qt resource paths (":/assets/chrome/...").
struct ChromeAssets {
    static QString variantDir(AppVariant variant);
    static QString logo();
    static QString productName(AppVariant variant);
    static QString productName() { return productName(AppVariantConfig::current()); }
    static QString usbNoConnection(AppVariant variant);
    static QString usbNoConnection() { return usbNoConnection(AppVariantConfig::current()); }
    static QString wifiNoConnection(AppVariant variant);
    static QString wifiNoConnection() { return wifiNoConnection(AppVariantConfig::current()); }
};

} // namespace ivro
