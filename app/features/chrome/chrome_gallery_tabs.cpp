/*
 * Builds two exclusive tabs, each a glyph beside a label with its count, and places them next to
 * each other. A button measures itself from its label, and the container adds up the two size
 * hints and a gap, so a change of label or scale has to end in _relayout. A click goes through
 * _select, which updates both buttons and then emits tabSelected. Calling setPhotosTab from code
 * changes the same state without the signal.
 */
#include "features/chrome/chrome_gallery_tabs.h"

#include "features/chrome/chrome_bezel.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace ivro {

namespace {
// Lengths are in logical pixels and are multiplied by the scale where they meet widget
// coordinates.
constexpr double kGap = 8;
constexpr double kPadX = 14;
constexpr double kPadY = 8;
constexpr double kGlyphSize = 22;
constexpr double kGlyphGap = 8;
constexpr double kLabelSize = 15;
constexpr int kLabelWeight = 600;

// Holding a tab down sinks it but keeps the default colours; the accent comes only with being
// current. Radius and depth are the same in every state, so the tab's size can be taken from
// tabLook(false, false).
ChromeBezel::Look tabLook(bool current, bool heldDown) {
    ChromeBezel::Look look;
    look.radius = 12;
    look.selected = current || heldDown;
    if (current) {
        // Pressed in and filled with the accent, so the white glyph and label read.
        const QColor accent = ChromeStyle::accent();
        look.colors = ChromeBezel::Colors{QColor::fromRgba(0xFFF4EFE8), QColor::fromRgba(0xFFCBC7BE),
                                          accent.darker(112), accent};
    }
    return look;
}
} // namespace

ChromeGalleryTabButton::ChromeGalleryTabButton(ChromeGlyph glyph, const QString& label, QWidget* parent)
    : ChromeButton(parent) {
    setGlyph(glyph);
    setGlyphSize(kGlyphSize);
    setText(label);
    setToolTip(label);
    refresh();
}

void ChromeGalleryTabButton::setLabel(const QString& label) {
    if (label == text())
        return;
    setText(label);
    setToolTip(label);
    refresh();
    // The width depends on the text, so a layout has to ask for the size again. ChromeGalleryTabs
    // places its buttons by hand and calls _relayout for that.
    updateGeometry();
}

QSizeF ChromeGalleryTabButton::logicalSize() const {
    // Measured at the real scale and brought back to logical pixels, so the tab
    // hugs its label at every scale.
    const double s = scale();
    const QFontMetricsF metrics(ChromeStyle::text(kLabelSize * s, kLabelWeight));
    const double textWidth = metrics.horizontalAdvance(text()) / s;
    const double textHeight = metrics.height() / s;
    const double depth = tabLook(false, false).depth;
    // A label 70 wide and 18 high gives a width of 2 * (depth + 14) + 22 + 8 + 70 = 128 + 2 *
    // depth, and a height of 38 + 2 * depth, as the glyph is taller than the text.
    return {2 * (depth + kPadX) + kGlyphSize + kGlyphGap + textWidth,
            2 * (depth + kPadY) + std::max(kGlyphSize, textHeight)};
}

QPainterPath ChromeGalleryTabButton::castShadowShape() const {
    return ChromeBezel::outerPath(rect(), tabLook(false, false), scale());
}

void ChromeGalleryTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = scale();
    const bool current = isSelected();
    const ChromeBezel::Look look = tabLook(current, isHeldDown());
    ChromeBezel::paint(painter, rect(), look, s, false);
    // Pressing the current tab changes nothing, so it shows no hover either.
    if (!current)
        paintHover(painter, ChromeBezel::facePath(rect(), look, s));

    const QRectF face = ChromeBezel::faceRect(rect(), look, s);
    const QColor ink = current ? QColor(Qt::white) : color();
    const QFont font = ChromeStyle::text(kLabelSize * s, kLabelWeight);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text());
    // textWidth is already in widget pixels because the font was made at the scaled size; only the
    // glyph and gap still need s. At s = 1.5 with text 60 wide this is 30 * 1.5 + 60 = 105.
    const double contentWidth = (kGlyphSize + kGlyphGap) * s + textWidth;
    const double left = face.center().x() - contentWidth / 2;
    const QRectF glyphBox(left, face.center().y() - kGlyphSize * s / 2, kGlyphSize * s, kGlyphSize * s);
    // Set after the bezel and hover are painted, so it fades only the glyph and the label.
    painter.setOpacity(glyphOpacity());
    ChromeGlyphs::paint(painter, glyph(), glyphBox, kGlyphSize * s, ink);
    painter.setFont(font);
    painter.setPen(ink);
    // The extra pixel of width keeps rounding from clipping the end of the label.
    const QRectF textBox(glyphBox.right() + kGlyphGap * s, face.top(), textWidth + 1, face.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

ChromeGalleryTabs::ChromeGalleryTabs(bool photosTab, QWidget* parent)
    : QWidget(parent),
      _photos(new ChromeGalleryTabButton(ChromeGlyph::camera, countLabel("Photos", 0), this)),
      _videos(new ChromeGalleryTabButton(ChromeGlyph::videoCamera, countLabel("Videos", 0), this)),
      _photosTab(photosTab) {
    setObjectName(QStringLiteral("galleryTabs"));
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _photos->setObjectName(QStringLiteral("photosTab"));
    _videos->setObjectName(QStringLiteral("videosTab"));
    _photos->setAction([this] { _select(true); });
    _videos->setAction([this] { _select(false); });
    // The watcher makes no call while it is being constructed, hence the explicit _relayout at the
    // end.
    new ChromeScaleWatcher(this, [this] { _relayout(); });
    // _photosTab already holds this value; the call brings the selected state of the buttons in
    // line with it.
    setPhotosTab(photosTab);
    _relayout();
}

QString ChromeGalleryTabs::countLabel(const QString& label, int count) {
    return label + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

void ChromeGalleryTabs::setCounts(int photos, int videos) {
    _photos->setLabel(countLabel(QStringLiteral("Photos"), photos));
    _videos->setLabel(countLabel(QStringLiteral("Videos"), videos));
    // One pass after both labels are set, since a wider first tab, as from "Photos (9)" to "Photos
    // (10)", also moves the second.
    _relayout();
}

void ChromeGalleryTabs::setPhotosTab(bool photosTab) {
    _photosTab = photosTab;
    _photos->setSelected(photosTab);
    _videos->setSelected(!photosTab);
}

void ChromeGalleryTabs::_select(bool photosTab) {
    if (photosTab == _photosTab)
        return;
    // The state changes before the signal, so a slot that reads photosTab() gets the new value.
    setPhotosTab(photosTab);
    emit tabSelected(photosTab);
}

QSize ChromeGalleryTabs::sizeHint() const {
    const double s = ChromeStyle::scaleOf(this);
    const QSize a = _photos->sizeHint();
    const QSize b = _videos->sizeHint();
    // The gap must be rounded just as in _relayout, or the second tab would not end at the
    // widget's edge. At s = 1.3 both get 10 from 10.4.
    return {a.width() + qRound(kGap * s) + b.width(), std::max(a.height(), b.height())};
}

void ChromeGalleryTabs::_relayout() {
    const double s = ChromeStyle::scaleOf(this);
    const QSize a = _photos->sizeHint();
    const QSize b = _videos->sizeHint();
    const int height = std::max(a.height(), b.height());
    _photos->setGeometry(0, (height - a.height()) / 2, a.width(), a.height());
    _videos->setGeometry(a.width() + qRound(kGap * s), (height - b.height()) / 2, b.width(), b.height());
    // updateGeometry informs a parent layout; the resize covers a parent that has none.
    updateGeometry();
    resize(sizeHint());
}

} // namespace ivro
