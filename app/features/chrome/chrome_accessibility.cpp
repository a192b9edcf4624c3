/*
 * Gives plain widgets an accessible role: the role is kept in a dynamic property, which a factory
 * reads when Qt asks for the widget's interface.
 */
#include "features/chrome/chrome_accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace ivro {

namespace {
const char* const roleProperty = "chromeAccessibleRole";

QAccessibleInterface* chromeInterface(const QString&, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(roleProperty);
    // Null lets Qt go on to its other factories, so widgets without the property keep their usual
    // interface.
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}
} // namespace

void setChromeAccessibleRole(QWidget* widget, QAccessible::Role role) {
    // Installed once, on the first call, however many widgets get a role.
    static const bool installed = [] {
        QAccessible::installFactory(chromeInterface);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(roleProperty, int(role));
}

void announceChromeText(QWidget* widget, const QString& text, bool announce) {
    // The same message set twice in a row is announced once.
    if (widget->accessibleName() == text)
        return;
    widget->setAccessibleName(text);
    if (!announce || text.isEmpty())
        return;
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace ivro
