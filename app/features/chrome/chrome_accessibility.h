#pragma once

#include <QAccessible>

class QWidget;

namespace ivro {

// Makes `widget`, which is no control of Qt's own, readable by assistive
// technology as `role` under its accessibleName(). Call it before the widget is
// first shown.
void setChromeAccessibleRole(QWidget* widget, QAccessible::Role role);

// Tells assistive technology that `widget`'s text changed; `announce` makes it
// read out at once (a message, not a label).
void announceChromeText(QWidget* widget, const QString& text, bool announce);

} // namespace ivro
