#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QColor;

namespace ivro {

// Code points of the glyph font (Material Symbols Outlined, weight 300). Any other
// code point of that font can be used as ChromeGlyph{0x....}.
enum class ChromeGlyph : char32_t {
    gallery = 0xe413,       // photo_library
    camera = 0xe412,        // photo_camera
    videoCamera = 0xe04b,   // videocam
    record = 0xe061,        // fiber_manual_record (filled dot)
    pause = 0xe034,         // pause
    stop = 0xe047,          // stop
    play = 0xe037,          // play_arrow
    back = 0xe5c4,          // arrow_back
    brokenImage = 0xe3ad,   // broken_image
    usb = 0xe1e0,           // usb
    wifi = 0xe63e,          // wifi
    legacyDevice = 0xe328,  // router
    lock = 0xe897,          // lock
    rotateRight = 0xe41a,   // rotate_right
    rotateLeft = 0xe419,    // rotate_left
    flip = 0xe3e8,          // flip
    zoomIn = 0xe8ff,        // zoom_in
    zoomOut = 0xe900,       // zoom_out
    cover = 0xf74d,         // select (a dashed region)
    snowflake = 0xeb3b,     // ac_unit
    reset = 0xf053,         // restart_alt
    refresh = 0xe5d5,       // refresh
    expandMore = 0xe5cf,    // expand_more (chevron pointing down)
    expandLess = 0xe5ce,    // expand_less
    close = 0xe5cd,         // close
    check = 0xe5ca,         // check
    deleteItem = 0xe872,    // delete
    folderOpen = 0xe2c8,    // folder_open
    photo = 0xe410,         // photo
    videoLibrary = 0xe04a,  // video_library
    visibility = 0xe8f4,    // visibility
    visibilityOff = 0xe8f5, // visibility_off
    contentCopy = 0xe14d,   // content_copy
    openInNew = 0xe89e,     // open_in_new
    settings = 0xe8b8,      // settings
    wifiPassword = 0xeb6b,  // wifi_password
    info = 0xe88e,          // info
    warning = 0xe002,       // warning
    help = 0xe887,          // help
    ruler = 0xe41c,         // straighten
    network = 0xeb2f,       // lan
};

// Drawing glyphs of the glyph font. The font's design box is one em square that
// sits on the baseline, so a glyph of size N fills an N x N square exactly.
struct ChromeGlyphs {
    // The glyph font at `pixelSize` (weight 300).
    static QFont font(double pixelSize);
    // The glyph as text in that font.
    static QString text(ChromeGlyph glyph);
    // Draws `glyph` of `size` centred in `box`, turned clockwise by `quarterTurns`,
    // mirrored left-right when `mirrored`. Opacity is the painter's. The record
    // dot, pause and stop marks are drawn solid rather than from the font.
    static void paint(QPainter& painter, ChromeGlyph glyph, const QRectF& box, double size,
                      const QColor& color, int quarterTurns = 0, bool mirrored = false);
};

} // namespace ivro
