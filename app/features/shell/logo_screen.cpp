/*
 * Paints a centred logo on white and hands over to the next page after a delay or a mouse press.
 * The first paint queues the start of the timer, and both the timer and the press end in the same
 * one-time step.
 */
#include "features/shell/logo_screen.h"

#include "features/chrome/chrome_style.h"
#include "features/shell/shell_navigation.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace ivro {

LogoScreen::LogoScreen(AppContextPtr app, std::chrono::milliseconds duration, QWidget* parent)
    : QWidget(parent), _app(std::move(app)), _duration(duration) {
    setAccessibleName(QStringLiteral("Vek logo"));
    // Qt skips clearing the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LogoScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QPixmap logo(ChromeAssets::logo());
    if (!logo.isNull()) {
        // The height follows the picture's proportions: at scale 1, an 800 by 200 logo is drawn
        // 400 by 100.
        const double width = 400 * ChromeStyle::scaleOf(this);
        const QSizeF size(width, width * logo.height() / logo.width());
        const QRectF target(QPointF((this->width() - size.width()) / 2, (height() - size.height()) / 2),
                            size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, logo, logo.rect());
    }
    // The countdown starts once the logo is actually on screen.
    if (!_firstFrameDrawn) {
        _firstFrameDrawn = true;
        QTimer::singleShot(0, this, [this] {
            // A press may arrive before this queued call runs; no timer is needed then.
            if (_advanced || _timer)
                return;
            _timer = new QTimer(this);
            _timer->setSingleShot(true);
            connect(_timer, &QTimer::timeout, this, &LogoScreen::_advance);
            _timer->start(_duration);
        });
    }
}

void LogoScreen::mousePressEvent(QMouseEvent* event) {
    event->accept();
    _advance();
}

void LogoScreen::_advance() {
    if (_advanced)
        return;
    // Set before the replacement, so a second press or a timeout cannot trigger another one.
    _advanced = true;
    if (_timer)
        _timer->stop();
    ShellNavigation::replaceWithAfterLogo(this, _app);
}

} // namespace ivro
