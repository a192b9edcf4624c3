#include "features/chrome/page_navigator.h"

#include <QWidget>

namespace ivro {

PageNavigator* PageNavigator::of(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* navigator = dynamic_cast<PageNavigator*>(w))
            return navigator;
    }
    return nullptr;
}

} // namespace ivro
