/*
 * Keeps a fractional scroll position, counted in pages, and places the pages from it. Drags,
 * animated turns and jumps all end in _setPosition, which clamps, lays out the pages and then
 * reports a change of the nearest page. Layout builds the one or two pages in view and discards
 * the rest. A builder must be set before reset for pages to appear; reset replaces them without
 * reporting a change.
 */
#include "features/gallery/preview_pager.h"

#include <QApplication>
#include <QDateTime>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace ivro {

namespace {
// A flick this fast turns the page even when it was short.
constexpr double flickPagesPerSecond = 1.2;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

PreviewPager::PreviewPager(QWidget* parent) : QWidget(parent), _turn(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("previewPager"));
    setAttribute(Qt::WA_NoSystemBackground);
    _turn->setEasingCurve(QEasingCurve::OutCubic);
    connect(_turn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _setPosition(value.toDouble()); });
}

void PreviewPager::setPageBuilder(PageBuilder builder) {
    _builder = std::move(builder);
}

void PreviewPager::reset(int count, int index) {
    _turn->stop();
    _count = std::max(0, count);
    for (auto& [i, page] : _pages)
        _discard(page);
    _pages.clear();
    _position = _count ? std::clamp(index, 0, _count - 1) : 0;
    _reportedPage = currentPage();
    _layoutPages();
}

int PreviewPager::currentPage() const {
    if (_count == 0)
        return 0;
    return std::clamp(int(std::lround(_position)), 0, _count - 1);
}

bool PreviewPager::isTurning() const {
    return _turn->state() == QAbstractAnimation::Running || _dragging;
}

QWidget* PreviewPager::pageWidget(int index) const {
    const auto it = _pages.find(index);
    return it == _pages.end() ? nullptr : it->second.data();
}

void PreviewPager::animateToPage(int index, int durationMs) {
    if (_count == 0)
        return;
    const double target = std::clamp(index, 0, _count - 1);
    {
        // A stopped animation reports its value for the new key values at its old
        // time (the end of the last turn): that stale value must not move us.
        const QSignalBlocker quiet(_turn);
        _turn->stop();
        if (std::abs(target - _position) < 1e-9)
            return;
        _turn->setDuration(durationMs);
        _turn->setStartValue(_position);
        _turn->setEndValue(target);
    }
    // Outside the blocker, since the turn moves the pager through valueChanged.
    _turn->start();
}

void PreviewPager::jumpToPage(int index) {
    _turn->stop();
    if (_count == 0)
        return;
    _setPosition(std::clamp(index, 0, _count - 1));
}

void PreviewPager::_setPosition(double position) {
    _position = _count ? std::clamp(position, 0.0, double(_count - 1)) : 0.0;
    // Before the signal, so that a slot asking pageWidget finds the new page already built.
    _layoutPages();
    const int page = currentPage();
    if (page != _reportedPage) {
        _reportedPage = page;
        emit pageChanged(page);
    }
}

void PreviewPager::_layoutPages() {
    const int w = width();
    // Pages that overlap the view: the one at rest, or the two of a turn.
    const int first = int(std::floor(_position));
    const int last = int(std::ceil(_position));
    for (auto it = _pages.begin(); it != _pages.end();) {
        // Entries left empty by a failed build or a deletion elsewhere go too, so the loop below
        // can try them again.
        if (it->first < first || it->first > last || !it->second) {
            _discard(it->second);
            it = _pages.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        if (i < 0 || i >= _count || !_builder)
            continue;
        QPointer<QWidget>& page = _pages[i];
        if (!page) {
            page = _builder(i, this);
            if (!page)
                continue;
            page->show();
        }
        // At position 2.3 and width 1000, page 2 starts at x -300 and page 3 at 700.
        page->setGeometry(qRound((i - _position) * w), 0, w, height());
    }
}

void PreviewPager::_discard(QWidget* page) {
    // Later: the page may be the one whose event brought us here.
    if (!page)
        return;
    page->hide();
    page->setParent(nullptr);
    page->deleteLater();
}

void PreviewPager::resizeEvent(QResizeEvent*) {
    _layoutPages();
}

void PreviewPager::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _pressed = true;
    _dragging = false;
    _pressPos = _lastPos = event->position();
    _pressPosition = _position;
    _lastMoveMs = nowMs();
    _velocity = 0;
    event->accept();
}

void PreviewPager::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed)
        return;
    const QPointF delta = event->position() - _pressPos;
    if (!_dragging) {
        if (std::abs(delta.y()) >= QApplication::startDragDistance() &&
            std::abs(delta.y()) > std::abs(delta.x())) {
            // Ends the press, so the release that follows is not taken for a tap. This happens
            // while locked too.
            _pressed = false;
            emit dragOutStarted();
            return;
        }
        // Still a possible tap: too short, too steep or locked. While locked, even a long sideways
        // move ends as a tap.
        if (_locked || std::abs(delta.x()) < QApplication::startDragDistance() ||
            std::abs(delta.x()) < std::abs(delta.y()))
            return;
        _dragging = true;
        _turn->stop();
        // Measured afresh from here: a running turn may have moved the pager since the press, and
        // the page would otherwise jump by the distance that started the drag.
        _pressPosition = _position;
        _pressPos = event->position();
        return;
    }
    const double w = std::max(1, width());
    const qint64 now = nowMs();
    // At least 1 ms, so two events in the same millisecond or a clock set back cannot divide by
    // zero or flip the sign.
    const double dt = std::max<qint64>(1, now - _lastMoveMs) / 1000.0;
    // Moving left goes to later pages, hence the minus. At width 1000, 30 pixels left in 10 ms is
    // 3 pages per second, which takes _velocity from 0 to 1.8.
    const double step = -(event->position().x() - _lastPos.x()) / w;
    _velocity = 0.6 * (step / dt) + 0.4 * _velocity;
    _lastPos = event->position();
    _lastMoveMs = now;
    _setPosition(_pressPosition - (event->position().x() - _pressPos.x()) / w);
}

void PreviewPager::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed || event->button() != Qt::LeftButton)
        return;
    _pressed = false;
    if (_dragging) {
        _dragging = false;
        // A pause before letting go is not a flick.
        if (nowMs() - _lastMoveMs > 100)
            _velocity = 0;
        _settle(_velocity);
        return;
    }
    emit tapped(event->position());
}

// Slow drags go to the nearest page; flicks go one page from where the drag began, however far it
// went. From page 3 dragged to 3.2, a speed of 1.5 turns to 4 and a speed of 0.5 returns to 3.
void PreviewPager::_settle(double velocity) {
    int target = currentPage();
    const int from = int(std::lround(_pressPosition));
    if (velocity > flickPagesPerSecond)
        target = std::min(from + 1, _count - 1);
    else if (velocity < -flickPagesPerSecond)
        target = std::max(from - 1, 0);
    animateToPage(target);
}

} // namespace ivro
