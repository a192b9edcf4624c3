#pragma once

#include <QString>

namespace ivro {

// How the program presents itself to the desktop: the name its menu entry, task
// bar and assistive technology show, and the reverse-DNS id its desktop entry,
// icon and metainfo are installed under. The window title stays the program's
// own ("ivro_view") whatever the product.
struct DesktopIdentity {
    QString displayName;
    QString desktopId;

    // "Ivro-View" as com.vek.IvroView, "Ivro-Scope" as com.vek.IvroScope.
    static DesktopIdentity forProduct(const QString& productName);
};

// Tells Qt the desktop id (Wayland app id, the X11 desktop-file hint), sets the
// windows' icon (the installed theme icon, else the built-in one) and gives the
// application object the display name assistive technology reads. Qt's own
// display-name setting is left alone: it would be appended to the window title.
// Needs a QGuiApplication; call once, before the window is made.
void applyDesktopIdentity(const DesktopIdentity& identity);

} // namespace ivro
