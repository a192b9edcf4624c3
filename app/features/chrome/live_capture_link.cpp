#include "features/chrome/live_capture_link.h"

#include <QVariant>
#include <QWidget>

namespace ivro {

LiveCaptureLink* LiveCaptureLink::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant link = w->property(widgetProperty);
        if (link.isValid())
            return qobject_cast<LiveCaptureLink*>(link.value<QObject*>());
    }
    return nullptr;
}

} // namespace ivro
