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

private:
    struct Entry {
        QPointer<QWidget> page;
        PageOptions options;
    };
    void _insertOnTop(QWidget* page, PageOptions options);
    void _remove(Entry entry, bool animate);
    void _updateVisibility();
    void _fade(QWidget* page, double from, double to, std::function<void()> done);

    std::vector<Entry> _pages;
};

} // namespace ivro
