/*
 * Paints a checkable button whose look follows its checked and enabled states, and the rounded
 * backdrop behind a group of such buttons. Both take their measures from the scale ChromeStyle
 * gives for the widget, so they grow together.
 */
#include "features/session/choice_segment.h"

#include "features/chrome/chrome_bezel.h"
#include "features/chrome/chrome_style.h"

#include <QPainter>
#include <QPainterPath>

namespace ivro {

namespace {
constexpr double kDimmed = 0.45;
} // namespace

ChoiceSegment::ChoiceSegment(const QString& label, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent) {
    setText(label);
    setToolTip(tooltip);
    setAccessibleName(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize ChoiceSegment::sizeHint() const {
    const double s = ChromeStyle::scaleOf(this);
    // The font has to match the one paintEvent draws with, or the label would not fit the size
    // asked for here.
    const QFontMetricsF metrics(ChromeStyle::text(13 * s, 600));
    // The label gets 12 units of room on each side: at scale 1, a 50 pixel label asks for 74 by
    // 36.
    return QSizeF(metrics.horizontalAdvance(text()) + 24 * s, 36 * s).toSize();
}

void ChoiceSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = ChromeStyle::scaleOf(this);
    // Set before anything is drawn, so the bezel and the label fade together.
    if (!isEnabled())
        painter.setOpacity(kDimmed);
    ChromeBezel::Look look;
    look.radius = 10;
    look.selected = isChecked();
    if (isChecked()) {
        const QColor blue(0x21, 0x96, 0xf3);
        look.colors = ChromeBezel::Colors{blue.darker(130), blue.lighter(110), blue.darker(115), blue};
    }
    ChromeBezel::paint(painter, rect(), look, s, false);
    painter.setFont(ChromeStyle::text(13 * s, 600));
    painter.setPen(isChecked() ? QColor(Qt::white) : ChromeStyle::accent());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void paintChoiceChip(QWidget& widget) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath chip;
    const double s = ChromeStyle::scaleOf(&widget);
    chip.addRoundedRect(QRectF(widget.rect()), 16 * s, 16 * s);
    painter.fillPath(chip, ChromeStyle::chipColor());
}

} // namespace ivro
