#pragma once

#include "features/shell/app_context.h"

class QWidget;

namespace ivro {

// Moves between the application's pages.
struct ShellNavigation {
    // On the root stack enclosing `widget`, replaces the splash by
    // destinationAfterLogo(app).
    static void replaceWithAfterLogo(QWidget* widget, const AppContextPtr& app);
    static QWidget* destinationAfterLogo(const AppContextPtr& app);
    // Pushes the connect session page for `method` (the context's connectPage)
    // onto the stack enclosing `widget`, inside a shell.
    static void pushConnect(QWidget* widget, ConnectionMethod method);
};

} // namespace ivro
