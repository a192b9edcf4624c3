#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ivro {

struct PageOptions {
    QString name;
    bool opaque = true;
    bool fade = false;
    // Called once when the page leaves the stack by any means (pop, replace,
    // the stack's destruction).
    std::function<void()> onRemoved;
};

// The stack of pages a page sits in, as the pages see it: they open pages on it
// and close themselves through it without knowing the shell that made it (the
// shell's PageStack is the one implementation).
class PageNavigator {
public:
    virtual ~PageNavigator() = default;

    virtual void push(QWidget* page, PageOptions options = {}) = 0;
    // Removes the top page; the last page is never removed.
    virtual bool pop() = 0;
    virtual QWidget* top() const = 0;
    virtual int depth() const = 0;
    virtual QWidget* pageAt(int index) const = 0;
    virtual bool contains(const QWidget* page) const = 0;

    // The navigator that encloses `widget` (its nearest ancestor), or none.
    static PageNavigator* of(const QWidget* widget);

    // A page that refuses back requests (Escape, the mouse's back button) sets
    // this property to true.
    static constexpr const char* refusesBackProperty = "ivroRefusesBack";
};

} // namespace ivro
