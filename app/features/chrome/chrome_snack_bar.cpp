#include "features/chrome/chrome_snack_bar.h"

#include "features/chrome/chrome_style.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace ivro {

namespace {
constexpr double maxWidth = 560;
constexpr double sideMargin = 16;
constexpr double padX = 16;
constexpr double padY = 14;
constexpr double fontSize = 14;
constexpr double radius = 10;
constexpr double gapAboveBar = 12;
constexpr int fadeMs = 150;
const char* const hostName = "chromeSnackBar";

int textFlags() {
    return Qt::AlignCenter | Qt::TextWordWrap;
}
} // namespace

void showChromeSnackBar(QWidget* context, const QString& message, std::chrono::milliseconds duration) {
    if (!context)
        context = QApplication::activeWindow();
    if (ChromeSnackBar* host = ChromeSnackBar::of(context))
        host->showMessage(message, duration);
}

ChromeSnackBar* ChromeSnackBar::of(QWidget* context, bool create) {
    if (!context)
        return nullptr;
    QWidget* window = context->window();
    if (auto* host = window->findChild<ChromeSnackBar*>(QLatin1String(hostName), Qt::FindDirectChildrenOnly))
        return host;
    return create ? new ChromeSnackBar(window) : nullptr;
}

ChromeSnackBar::ChromeSnackBar(QWidget* window)
    : QWidget(window), _timer(new QTimer(this)), _fade(new QVariantAnimation(this)) {
    setObjectName(QLatin1String(hostName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    _timer->setSingleShot(true);
    _fade->setDuration(fadeMs);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(_fade, &QVariantAnimation::finished, this, [this] {
        if (_fade->direction() == QAbstractAnimation::Backward)
            clear();
    });
    connect(_timer, &QTimer::timeout, this, [this] {
        _fade->setDirection(QAbstractAnimation::Backward);
        _fade->start();
    });
    window->installEventFilter(this);
    QWidget::hide();
}

void ChromeSnackBar::showMessage(const QString& message, std::chrono::milliseconds duration) {
    clear();
    _message = message;
    _place();
    _keepOnTop();
    QWidget::show();
    _fade->setDirection(QAbstractAnimation::Forward);
    _fade->start();
    _timer->start(std::max(duration, std::chrono::milliseconds(0)));
}

void ChromeSnackBar::clear() {
    _timer->stop();
    _fade->stop();
    _message.clear();
    QWidget::hide();
}

bool ChromeSnackBar::eventFilter(QObject* watched, QEvent* event) {
    // Compared as plain widgets: a bar being destroyed is no longer of its own type.
    if (_bar && watched == _bar.data()) {
        // The bar grew a row or moved: stay clear of it.
        const auto type = event->type();
        if (!_message.isEmpty() &&
            (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide))
            _place();
        return false;
    }
    if (watched != parentWidget())
        return false;
    if (event->type() == QEvent::Resize && !_message.isEmpty()) {
        _place();
    } else if (event->type() == QEvent::ChildAdded) {
        // A page or overlay added to the window later must not cover the message.
        auto* added = static_cast<QChildEvent*>(event)->child();
        if (added != this && added->isWidgetType())
            QTimer::singleShot(0, this, [this] { _keepOnTop(); });
    }
    return false;
}

void ChromeSnackBar::_keepOnTop() {
    raise();
}

void ChromeSnackBar::_place() {
    QWidget* window = parentWidget();
    if (!window)
        return;
    const double s = ChromeStyle::scaleOf(window);
    const double width = std::max(0.0, std::min(maxWidth * s, window->width() - 2 * sideMargin * s));
    const QFontMetricsF metrics(ChromeStyle::text(fontSize * s));
    const QRectF textBox =
        metrics.boundingRect(QRectF(0, 0, width - 2 * padX * s, 1e6), textFlags(), _message);
    const double w = std::min(width, textBox.width() + 2 * padX * s);
    const double h = textBox.height() + 2 * padY * s;
    // Above the capture bar when it shows (with whichever row it has open),
    // else where the bar would be.
    double bottom = window->height() - ChromeStyle::captureBarBottomPaddingOf(window);
    if (QWidget* bar = _watchBar())
        bottom = std::min(bottom, bar->mapTo(window, QPoint(0, 0)).y() - gapAboveBar * s);
    setGeometry(qRound((window->width() - w) / 2), qRound(bottom - h), qCeil(w), qCeil(h));
}

QWidget* ChromeSnackBar::_watchBar() {
    QWidget* shown = nullptr;
    for (QWidget* bar : parentWidget()->findChildren<QWidget*>(QLatin1String(ChromeStyle::captureBarName))) {
        if (bar->isVisible()) {
            shown = bar;
            break;
        }
    }
    if (shown != _bar) {
        if (_bar)
            _bar->removeEventFilter(this);
        _bar = shown;
        if (_bar)
            _bar->installEventFilter(this);
    }
    return _bar;
}

void ChromeSnackBar::paintEvent(QPaintEvent*) {
    if (_message.isEmpty())
        return;
    const double s = ChromeStyle::scaleOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(_fade->currentValue().toDouble());
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius * s, radius * s);
    painter.fillPath(path, QColor::fromRgba(0xF0323232));
    painter.setPen(QColor::fromRgba(0xFFF5F5F5));
    painter.setFont(ChromeStyle::text(fontSize * s));
    painter.drawText(QRectF(rect()).adjusted(padX * s, padY * s, -padX * s, -padY * s), textFlags(),
                     _message);
}

} // namespace ivro
