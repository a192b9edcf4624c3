/*
 * Draws a text button on a chip, with a spinning ring in place of the label while it is busy. The
 * busy flag decides the content's size, what is painted and whether the animation runs, so
 * setBusy() refreshes the button and then updates the spinner. logicalSize() answers in logical
 * pixels, while painting multiplies the same constants by scale().
 */
#include "features/chrome/chrome_action_button.h"

#include "features/chrome/chrome_bezel.h"
#include "features/chrome/chrome_paint.h"
#include "features/chrome/chrome_style.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ivro {

namespace {
constexpr double chipMargin = 6;
constexpr double chipRadius = 20;
constexpr double padX = 18;
constexpr double padY = 7;
constexpr double labelSize = 15;
constexpr double spinnerSize = 22;

// Only the selected flag differs between the two looks. The depth stays the same, so logicalSize()
// may measure with the raised look, and pressing does not move the face.
ChromeBezel::Look actionLook(bool pressedIn) {
    ChromeBezel::Look look;
    look.radius = 12;
    look.selected = pressedIn;
    return look;
}
} // namespace

ChromeActionButton::ChromeActionButton(const QString& label, ChromeAction action, bool busy, QWidget* parent)
    : ChromeButton(parent), _busy(busy), _spin(new QVariantAnimation(this)) {
    _spin->setStartValue(0.0);
    _spin->setEndValue(1.0);
    _spin->setDuration(1400);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    setText(label);
    setToolTip(label);
    setAction(std::move(action));
    _updateSpinner();
}

void ChromeActionButton::setLabel(const QString& label) {
    setText(label);
    if (toolTip().isEmpty() || toolTip() == text())
        setToolTip(label);
    refresh();
}

void ChromeActionButton::setBusy(bool busy) {
    if (_busy == busy)
        return;
    _busy = busy;
    refresh();
    _updateSpinner();
}

QSizeF ChromeActionButton::logicalSize() const {
    // Text is measured at the real scale and brought back to logical pixels, so
    // the button hugs its label at every scale.
    const double s = scale();
    QSizeF content(spinnerSize, spinnerSize);
    if (!_busy) {
        const QFontMetricsF metrics(ChromeStyle::text(labelSize * s, 600));
        content = QSizeF(metrics.horizontalAdvance(text()) / s, metrics.height() / s);
    }
    const double depth = actionLook(false).depth;
    // Each side adds padding, ring and chip margin. A busy button is 22 + 2 * (18 + 4 + 6) = 78
    // wide and 22 + 2 * (7 + 4 + 6) = 56 high.
    return {content.width() + 2 * (padX + depth + chipMargin),
            content.height() + 2 * (padY + depth + chipMargin)};
}

void ChromeActionButton::showEvent(QShowEvent* event) {
    ChromeButton::showEvent(event);
    _updateSpinner();
}

void ChromeActionButton::hideEvent(QHideEvent* event) {
    ChromeButton::hideEvent(event);
    _updateSpinner();
}

// The animation runs only while the button is both busy and visible, so a hidden one causes no
// timer work. A button built busy is not visible yet in its constructor; showEvent() starts its
// spinner.
void ChromeActionButton::_updateSpinner() {
    const bool spin = _busy && isVisible();
    if (spin && _spin->state() != QAbstractAnimation::Running)
        _spin->start();
    else if (!spin && _spin->state() != QAbstractAnimation::Stopped)
        _spin->stop();
}

void ChromeActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = scale();
    const QRectF r = rect();
    QPainterPath chip;
    // Half the shorter side is the limit: at scale 1 a button squeezed to 30 pixels high gets a
    // radius of 15 and round ends.
    const double radius = std::min(chipRadius * s, std::min(r.width(), r.height()) / 2);
    chip.addRoundedRect(r, radius, radius);
    painter.fillPath(chip, ChromeStyle::chipColor());

    // The margin leaves a rim of chip around the bezel, where the bezel's shadow can fall.
    const QRectF bezel = r.adjusted(chipMargin * s, chipMargin * s, -chipMargin * s, -chipMargin * s);
    const ChromeBezel::Look look = actionLook(isSelected() || isHeldDown());
    ChromeBezel::paint(painter, bezel, look, s, true);
    paintHover(painter, ChromeBezel::facePath(bezel, look, s));

    const QRectF face = ChromeBezel::faceRect(bezel, look, s);
    if (_busy) {
        const double d = spinnerSize * s;
        const QRectF box(face.center() - QPointF(d / 2, d / 2), QSizeF(d, d));
        ChromePaint::drawProgressRing(painter, box, 2.5 * s, ChromeStyle::accent(), Qt::transparent,
                                      std::nullopt, _spin->currentValue().toDouble());
        // The ring is drawn without glyphOpacity(), so it keeps its full strength while the button
        // cannot be pressed.
        return;
    }
    // Set this late so that it fades the label and not the chip or the bezel.
    painter.setOpacity(glyphOpacity());
    painter.setFont(ChromeStyle::text(labelSize * s, 600));
    painter.setPen(color());
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace ivro
