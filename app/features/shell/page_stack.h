#pragma once

#include "features/chrome/page_navigator.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QPropertyAnimation;

namespace ivro {

// A stack of full-size pages inside one widget. A page that is not opaque lets
// the page below show through (it stays drawn and visible). Pages are owned by
// the stack and deleted after they leave it.
//
// Only the top page takes input: covered pages (and pages fading out) get no
// mouse, and the keyboard focus never rests in them. Tab and Backtab skip them,
// so focus traversal cycles through the top page and what lies outside the
// stack; a page that comes back on top gets back the focus it had.
class PageStack : public QWidget, public PageNavigator {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);
    ~PageStack() override;

    void push(QWidget* page, PageOptions options = {}) override;
    // Removes the top page; the last page is never removed.
    bool pop() override;
    // Replaces the top page (or pushes the first one).
    void replace(QWidget* page, PageOptions options = {});
    // A back request (Escape, the mouse's back button): refused on the first page
    // and by pages that set refusesBack; otherwise pops.
    bool maybePop();

    QWidget* top() const override;
    QString topName() const;
    int depth() const override { return int(_pages.size()); }
    QWidget* pageAt(int index) const override { return _pages.at(index).page; }
    bool contains(const QWidget* page) const override;

    // The stack that encloses `widget` (its nearest ancestor stack), or none.
    static PageStack* of(const QWidget* widget);
    // The outermost stack that encloses `widget`, or none.
    static PageStack* rootOf(const QWidget* widget);

    static constexpr int fadeMilliseconds = 200;

signals:
    void topChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> page;
        PageOptions options;
        // Where the focus was when a page went over this one.
        QPointer<QWidget> focus;
    };
    // `widget` lies in a page of this stack that is not the top one.
    bool _isCovered(const QWidget* widget) const;
    // Moves a focus that rests in a covered page into the top page.
    void _keepFocusOnTop();
    void _insertOnTop(QWidget* page, PageOptions options);
    void _remove(Entry entry, bool animate);
    void _updateVisibility();
    void _fade(QWidget* page, double from, double to, std::function<void()> done);

    std::vector<Entry> _pages;
};

} // namespace ivro
