/*
 * Shows one large button per way of connecting a camera and pushes the matching connect page when
 * one is pressed. The geometry comes from layoutFor(), which works on numbers alone; _relayout()
 * applies its result to the widgets at construction, on show and on each resize, and paintEvent()
 * reads the same stored layout. The buttons sit in a row, the row in a clipping strip and the
 * strip in the chip, so a row that is too wide can be shifted with the wheel.
 */
#include "features/shell/source_choice_screen.h"

#include "features/chrome/chrome_bezel.h"
#include "features/chrome/chrome_chip.h"
#include "features/chrome/chrome_square_button.h"
#include "features/chrome/chrome_style.h"
#include "features/shell/about_entry.h"
#include "features/shell/app_shell.h"
#include "features/shell/capture_triad_bar.h"
#include "features/shell/page_stack.h"
#include "features/shell/shell_navigation.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace ivro {

SourceChoiceScreen::SourceChoiceScreen(AppVariant variant, QWidget* parent) : QWidget(parent) {
    setProperty(PageNavigator::refusesBackProperty, true);
    // Promises Qt that paintEvent() covers every pixel, which is why it fills the whole rectangle
    // before drawing the name.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _productName = QPixmap(ChromeAssets::productName());
    setAccessibleName(AppVariantConfig::productName(variant));

    // The row slides sideways inside a clipping strip when it is wider than the
    // window; the strip and the row paint nothing, so the chip shows through.
    _strip = new QWidget;
    _row = new QWidget(_strip);
    auto* rowLayout = new QHBoxLayout(_row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    for (const Choice& choice : choices(variant)) {
        auto* button = new SourceMethodButton(choice, _row);
        // The enclosing stack is looked up from this page at the moment of the press, so the page
        // can be built before it is put into one.
        connect(button, &SourceMethodButton::pressed, this,
                [this](ConnectionMethod method) { ShellNavigation::pushConnect(this, method); });
        rowLayout->addWidget(button);
        _buttons.push_back(button);
    }

    // The buttons do not handle the wheel, so a turn over one of them climbs to the strip and is
    // caught in eventFilter().
    _strip->installEventFilter(this);
    _group = new ChromeChip(_strip, this);
    _about = new ChromeSquareButton(
        ChromeGlyph::info, QStringLiteral("About"),
        [this] {
            if (const AppContext* app = AppShell::contextOf(this))
                toggleAboutPanel(this, *app);
        },
        this);
    _about->setObjectName(QStringLiteral("aboutButton"));
    // Has to stay last: it uses the row, the strip, the chip and the About button.
    _relayout();
}

ConnectionMethod SourceChoiceScreen::_wifiMethod(AppVariant variant) {
    return variant == AppVariant::ivroScope ? ConnectionMethod::scopeWifi : ConnectionMethod::wifi;
}

// The labels are more than display text: each one becomes part of its button's object name, and
// the unattended run looks for sourceButton_Wi-Fi, so changing that label breaks the lookup.
std::vector<SourceChoiceScreen::Choice> SourceChoiceScreen::choices(AppVariant variant) {
    std::vector<Choice> offered{
        {QStringLiteral("USB"), ChromeGlyph::usb, ConnectionMethod::usb},
        {QStringLiteral("Wi-Fi"), ChromeGlyph::wifi, _wifiMethod(variant)},
        // Any camera by its address, in either variant.
        {QStringLiteral("Network"), ChromeGlyph::network, ConnectionMethod::network},
    };
    if (PlatformCapabilities::showEncryptedWifi) {
        offered.push_back({QStringLiteral("Legacy"), ChromeGlyph::legacyDevice, ConnectionMethod::ivroScope});
        offered.push_back({QStringLiteral("Encrypted"), ChromeGlyph::lock, ConnectionMethod::encrypted});
    }
    return offered;
}

// With a scale of 1, a 1280 x 800 window and an aspect of 4, the content is 1232 x 660 at (24,
// 24), the name 224 x 56 at (528, 40), and the button area starts at 112 and is 572 high. That
// leaves room for the full button side of 224.
SourceChoiceScreen::Layout SourceChoiceScreen::layoutFor(QSizeF window, double productNameAspect) {
    Layout l;
    const double s = ChromeStyle::scaleForSize(window);
    // Compact means a low landscape window: 800 x 400 is compact, 400 x 480 is not. The limit of
    // 500 is not scaled.
    const bool c = window.width() > window.height() && window.height() < 500;
    l.compact = c;
    l.scale = s;
    const double top = c ? 16 * s : 24 * s;
    const double bottom = 92 * s + 24 * s; // clear of the capture bar
    l.content = QRectF(24 * s, top, std::max(window.width() - 48 * s, 0.0),
                       std::max(window.height() - top - bottom, 0.0));

    const double gapAbove = c ? 12 * s : 16 * s;
    const double nameHeight = 56 * s * (c ? 0.75 : 1.0);
    // A narrow window cuts the width but not the height, so the box can lose the picture's
    // proportions; paintEvent() fits the picture inside it.
    const double nameWidth = std::min(nameHeight * productNameAspect, l.content.width());
    l.productName =
        QRectF(l.content.center().x() - nameWidth / 2, l.content.top() + gapAbove, nameWidth, nameHeight);
    const double gapBelow = c ? 8 * s : 16 * s;
    const double areaTop = l.productName.bottom() + gapBelow;
    l.buttonArea =
        QRectF(l.content.left(), areaTop, l.content.width(), std::max(l.content.bottom() - areaTop, 0.0));

    const double H = l.buttonArea.height();
    // Takes off the chip's padding above and below, but does not let a low area push the side
    // under 80. At a scale of 1 an area 90 high would give 58, so 80 is used and the chip, 112
    // high, reaches 11 pixels past the area at either end.
    double b = std::min(224 * s, std::max(H - 32 * s, 80.0));
    if (c)
        b = std::min(b, 120 * s);
    l.buttonSide = b;
    l.groupPadding = 16 * s;
    l.buttonGap = 16 * s;
    l.chipRadius = (32 * s + b) * 20 / 68;
    return l;
}

void SourceChoiceScreen::resizeEvent(QResizeEvent*) {
    _relayout();
}

void SourceChoiceScreen::showEvent(QShowEvent*) {
    _relayout();
}

void SourceChoiceScreen::_relayout() {
    // The scale follows the window, which may differ from this page's size while
    // the page is being set up.
    const QSizeF windowSize = window() ? QSizeF(window()->size()) : QSizeF(size());
    const double aspect =
        _productName.isNull() ? 4.0 : double(_productName.width()) / std::max(1, _productName.height());
    _layout = layoutFor(size().isEmpty() ? windowSize : QSizeF(size()), aspect);
    const double s = _layout.scale;
    const double b = _layout.buttonSide;

    // The sides and the spacing must be set before the row is adjusted, because the strip and the
    // chip are sized from the row's hint.
    for (SourceMethodButton* button : _buttons)
        button->setSide(b);
    auto* rowLayout = static_cast<QHBoxLayout*>(_row->layout());
    rowLayout->setSpacing(qRound(_layout.buttonGap));
    _row->adjustSize();

    // The chip takes its margins and radius in logical pixels.
    _group->setMargins(QMarginsF(16, 16, 16, 16));
    _group->setRadius(_layout.chipRadius / s);
    const double pad = _layout.groupPadding;
    const QSize rowSize = _row->sizeHint();
    const double maxInnerWidth = std::max(width() - 2 * pad, 0.0);
    // Three buttons of 224 with gaps of 16 make a row of 704. A page 1280 wide shows all of it;
    // one 600 wide with padding 16 has room for 568, so the row can slide by 136.
    const double innerWidth = std::min<double>(rowSize.width(), maxInnerWidth);
    _strip->setFixedSize(qCeil(innerWidth), rowSize.height());
    // Moves nothing by itself but clamps the old offset to the new strip width, so a row that fits
    // again returns to 0.
    _scrollBy(0);
    const QSize chipSize(qCeil(innerWidth + 2 * pad), qCeil(rowSize.height() + 2 * pad));
    const QRectF area = _layout.buttonArea;
    _about->setSide(40);
    _about->move(qRound(width() - _layout.content.left() - _about->width()), qRound(_layout.content.top()));
    _group->setGeometry(qRound(width() / 2.0 - chipSize.width() / 2.0),
                        qRound(area.center().y() - chipSize.height() / 2.0), chipSize.width(),
                        chipSize.height());
    update();
}

void SourceChoiceScreen::_scrollBy(int dx) {
    const int overflow = std::max(_row->width() - _strip->width(), 0);
    _rowOffset = std::clamp(_rowOffset + dx, 0, overflow);
    _row->move(-_rowOffset, 0);
}

bool SourceChoiceScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _strip && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // A sideways turn wins over an upright one. One notch down is usually -120, which moves
        // the view 60 pixels to the right.
        _scrollBy(-(delta.x() != 0 ? delta.x() : delta.y()) / 2);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SourceChoiceScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ChromeStyle::appBackground());
    if (!_productName.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target = _layout.productName;
        const double aspect = double(_productName.width()) / _productName.height();
        // Starts from the full height and falls back to the full width: at an aspect of 4, a box
        // of 150 x 56 gets a picture of 150 x 37.5, centred.
        QSizeF fitted(target.height() * aspect, target.height());
        if (fitted.width() > target.width())
            fitted = QSizeF(target.width(), target.width() / aspect);
        const QRectF drawn(target.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawPixmap(drawn, _productName, _productName.rect());
    }
}

SourceMethodButton::SourceMethodButton(const SourceChoiceScreen::Choice& choice, QWidget* parent)
    : QWidget(parent), _choice(choice) {
    setObjectName(QStringLiteral("sourceButton_") + choice.label);
    setAccessibleName(choice.label);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not by clicking, so a mouse press leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSide(_side);
}

// The widget gets whole pixels while painting keeps the exact side: 187.5 makes a widget of 188.
void SourceMethodButton::setSide(double pixels) {
    _side = pixels;
    setFixedSize(qRound(pixels), qRound(pixels));
    update();
}

void SourceMethodButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double b = _side;
    // The bezel's look takes logical sizes times a scale; express everything in
    // pixels of this button with a scale of 1.
    ChromeBezel::Look look;
    look.radius = b * 12 / 56;
    look.depth = b * 4 / 56;
    look.selected = _down;
    const QRectF outer(0, 0, b, b);
    ChromeBezel::paint(painter, outer, look, 1.0, false);

    const double unit = b / 224;
    const double glyphSize = 80 * unit;
    const double gap = 16 * unit;
    QFont label = ChromeStyle::text(32 * unit, 600);
    const QRectF face = ChromeBezel::faceRect(outer, look, 1.0);
    // Shrink the label until it fits on one line inside the face.
    for (int i = 0; i < 20; ++i) {
        // Takes off one pixel at a time, at most 20 times and not below 6, so a label that starts
        // at 32 ends no smaller than 12.
        if (QFontMetricsF(label).horizontalAdvance(_choice.label) <= face.width() * 0.9 ||
            label.pixelSize() <= 6)
            break;
        label.setPixelSize(label.pixelSize() - 1);
    }
    const QFontMetricsF metrics(label);
    const double columnHeight = glyphSize + gap + metrics.height();
    const double top = outer.center().y() - columnHeight / 2;
    const QRectF glyphBox(outer.center().x() - glyphSize / 2, top, glyphSize, glyphSize);
    ChromeGlyphs::paint(painter, _choice.glyph, glyphBox, glyphSize, ChromeStyle::accent());
    painter.setFont(label);
    painter.setPen(ChromeStyle::accent());
    painter.drawText(QRectF(face.left(), top + glyphSize + gap, face.width(), metrics.height()),
                     Qt::AlignCenter, _choice.label);
}

void SourceMethodButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _down = true;
    update();
}

void SourceMethodButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_down)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before the signal, whose receiver may put another page on top. Releasing outside the
    // button clears it too but emits nothing, so dragging off cancels the press.
    _down = false;
    update();
    if (rect().contains(event->position().toPoint()))
        emit pressed(_choice.method);
}

void SourceMethodButton::keyPressEvent(QKeyEvent* event) {
    // Space gets this far because the shell's key table takes it only on the live page.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit pressed(_choice.method);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace ivro
