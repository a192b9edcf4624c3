/*
 * Shows pages on top of each other and keeps mouse and keyboard with the topmost one. Pushing,
 * popping and replacing change the list first, then recompute which pages are visible, and emit
 * topChanged last. An application-wide event filter watches focus arriving on a covered page and
 * moves it back to the top page. Removed pages leave the list at once but are deleted later, so a
 * page may ask for its own removal from one of its handlers.
 */
#include "features/shell/page_stack.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>

namespace ivro {

namespace {
bool takesTabFocus(const QWidget* w) {
    // A widget with a focus proxy is left out, since focus given to it would land on the proxy.
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisible() &&
           !w->focusProxy();
}
} // namespace

PageStack::PageStack(QWidget* parent) : QWidget(parent) {
    // Focus moves by Tab, by a click, or by code; every one of them lands in a
    // FocusIn of the widget that got it, which is where the fence is kept.
    qApp->installEventFilter(this);
}

PageStack::~PageStack() {
    // Pages go with us as children; their removal callbacks still run, newest first.
    auto pages = std::move(_pages);
    // The list is already empty here, so a callback that asks the stack finds no top page.
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        if (it->options.onRemoved)
            it->options.onRemoved();
    }
}

void PageStack::push(QWidget* page, PageOptions options) {
    // Read before the options are moved away on the next line.
    const bool fade = options.fade;
    _insertOnTop(page, std::move(options));
    if (fade)
        _fade(page, 0.0, 1.0, {});
    emit topChanged();
}

bool PageStack::pop() {
    // The last page cannot be popped; replace is the way to change it.
    if (_pages.size() <= 1)
        return false;
    Entry entry = std::move(_pages.back());
    _pages.pop_back();
    // The page below is shown before the old one fades, so there is something to see behind it.
    // The removal callback also finds the new top already in place.
    _updateVisibility();
    _remove(std::move(entry), true);
    emit topChanged();
    return true;
}

void PageStack::replace(QWidget* page, PageOptions options) {
    if (_pages.empty()) {
        push(page, std::move(options));
        return;
    }
    Entry old = std::move(_pages.back());
    _pages.pop_back();
    // The new page is in place before the old one is hidden, so no gap shows between them. Neither
    // page fades here; only the push onto an empty stack above can.
    _insertOnTop(page, std::move(options));
    _remove(std::move(old), false);
    emit topChanged();
}

bool PageStack::maybePop() {
    QWidget* page = top();
    // The refusal property stops only back requests that come through here; a direct pop ignores
    // it.
    if (!page || _pages.size() <= 1 || page->property(refusesBackProperty).toBool())
        return false;
    return pop();
}

QWidget* PageStack::top() const {
    return _pages.empty() ? nullptr : _pages.back().page.data();
}

QString PageStack::topName() const {
    return _pages.empty() ? QString() : _pages.back().options.name;
}

bool PageStack::contains(const QWidget* page) const {
    return std::any_of(_pages.begin(), _pages.end(), [page](const Entry& e) { return e.page == page; });
}

PageStack* PageStack::of(const QWidget* widget) {
    // The search starts at the parent, so a stack passed in is never its own result. The loop in
    // rootOf relies on this to move outwards and end.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w))
            return stack;
    }
    return nullptr;
}

PageStack* PageStack::rootOf(const QWidget* widget) {
    PageStack* found = nullptr;
    for (PageStack* s = of(widget); s; s = of(s))
        found = s;
    return found;
}

void PageStack::resizeEvent(QResizeEvent*) {
    // Hidden pages are resized too, so they already fit when they are uncovered.
    for (const Entry& e : _pages) {
        if (e.page)
            e.page->setGeometry(rect());
    }
}

void PageStack::keyPressEvent(QKeyEvent* event) {
    // The key counts as handled even when nothing was popped, so a nested stack does not pass
    // Escape on to the one around it.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        maybePop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PageStack::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        maybePop();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool PageStack::_isCovered(const QWidget* widget) const {
    // Climbs to the direct child of this stack that holds the widget. Widgets outside the stack,
    // and the stack itself, end at null and count as not covered.
    const QWidget* page = widget;
    while (page && page->parentWidget() != this)
        page = page->parentWidget();
    return page && page != top();
}

bool PageStack::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!_isCovered(widget))
        return false;
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
        // Walk on the way the user went, past every covered page.
        const bool forward = reason == Qt::TabFocusReason;
        QWidget* next = widget;
        // The focus chain is a ring, so coming back to the start means no target was found; the
        // counter is a second bound on the walk.
        for (int guard = 0; guard < 10'000; ++guard) {
            next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
            if (!next || next == widget)
                break;
            if (takesTabFocus(next) && !_isCovered(next) && next->window() == widget->window()) {
                // This raises a nested FocusIn that passes through this filter again and goes no
                // further, because the target is not covered.
                next->setFocus(reason);
                return false;
            }
        }
    }
    // Reached for clicks and focus set by code, and for Tab when the walk found no target.
    _keepFocusOnTop();
    return false;
}

void PageStack::_keepFocusOnTop() {
    QWidget* page = top();
    QWidget* focus = QApplication::focusWidget();
    if (!page || !focus || !_isCovered(focus))
        return;
    QWidget* target = _pages.back().focus;
    // The remembered control may have been disabled, hidden or moved elsewhere since the page was
    // covered; then the first usable control in the page's focus chain is taken.
    if (!target || !page->isAncestorOf(target) || !takesTabFocus(target)) {
        target = nullptr;
        for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
            if (page->isAncestorOf(w) && takesTabFocus(w)) {
                target = w;
                break;
            }
        }
    }
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A page without a focusable control still takes the keys (Escape) itself.
    if (page->focusPolicy() == Qt::NoFocus)
        page->setFocusPolicy(Qt::ClickFocus);
    page->setFocus(Qt::OtherFocusReason);
}

void PageStack::_insertOnTop(QWidget* page, PageOptions options) {
    page->setParent(this);
    page->setGeometry(rect());
    if (!_pages.empty()) {
        // The focus is noted before the new page is shown, as the visibility update below moves
        // it. It is given back when this page is on top again.
        QWidget* focus = QApplication::focusWidget();
        if (focus && _pages.back().page && _pages.back().page->isAncestorOf(focus))
            _pages.back().focus = focus;
    }
    _pages.push_back({page, std::move(options)});
    // setParent hides a widget, so the page has to be shown explicitly.
    page->show();
    page->raise();
    _updateVisibility();
}

void PageStack::_remove(Entry entry, bool animate) {
    QWidget* page = entry.page;
    // The callback runs even if the page widget is already gone, and before a page that still
    // exists is scheduled for deletion.
    if (entry.options.onRemoved)
        entry.options.onRemoved();
    if (!page)
        return;
    // The page is out of the stack now; it only lingers while it fades out.
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (animate && entry.options.fade) {
        // The list update raised the new top, so the leaving page goes back above it to be seen
        // fading.
        page->raise();
        _fade(page, 1.0, 0.0, [page] { page->deleteLater(); });
    } else {
        page->hide();
        page->deleteLater();
    }
}

void PageStack::_updateVisibility() {
    // Everything from the topmost opaque page upwards is drawn; below it nothing.
    bool covered = false;
    for (auto it = _pages.rbegin(); it != _pages.rend(); ++it) {
        if (!it->page)
            continue;
        // With A, B and C from bottom to top and only B opaque, C and B are shown and A is hidden.
        // B is visible but lets the mouse through, since only the top page takes it.
        it->page->setVisible(!covered);
        it->page->setAttribute(Qt::WA_TransparentForMouseEvents, it != _pages.rbegin());
        if (it->options.opaque)
            covered = true;
    }
    if (QWidget* t = top())
        t->raise();
    // Comes after the visibility changes, because a control can be given focus only once it is
    // visible.
    _keepFocusOnTop();
}

void PageStack::_fade(QWidget* page, double from, double to, std::function<void()> done) {
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(from);
    // The page takes ownership of the effect, and any effect it had before is deleted.
    page->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", page);
    animation->setDuration(fadeMilliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QPropertyAnimation::finished, page, [page, done = std::move(done)] {
        // A finished fade-in leaves no effect behind: effects make painting slower.
        if (!done)
            page->setGraphicsEffect(nullptr);
        else
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace ivro
