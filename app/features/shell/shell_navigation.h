#pragma once

#include "features/shell/app_variant.h"

#include <functional>

class QWidget;

namespace ivro {

// Moves between the application's pages.
struct ShellNavigation {
    // Builds the page a live session runs in. Until the session screen exists the
    // program sets none and pushConnect does nothing.
    using ConnectPageFactory = std::function<QWidget*(ConnectionMethod)>;

    // On the root stack, replaces the splash by destinationAfterLogo().
    static void replaceWithAfterLogo(QWidget* context);
    static QWidget* destinationAfterLogo();
    // Pushes a connect session page for `method` onto the stack enclosing `context`.
    static void pushConnect(QWidget* context, ConnectionMethod method);

    static void setConnectPageFactory(ConnectPageFactory factory);
    static const ConnectPageFactory& connectPageFactory();
};

} // namespace ivro
