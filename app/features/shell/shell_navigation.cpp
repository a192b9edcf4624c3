/*
 * Finds the page stack around a widget and changes its pages: the outermost stack when the splash
 * is left, the nearest one for a connect page.
 */
#include "features/shell/shell_navigation.h"

#include "features/shell/app_shell.h"
#include "features/shell/page_stack.h"

#include <QDebug>

namespace ivro {

void ShellNavigation::replaceWithAfterLogo(QWidget* widget, const AppContextPtr& app) {
    // With no enclosing stack nothing happens, and no shell is built that nobody would own.
    if (PageStack* root = PageStack::rootOf(widget))
        root->replace(destinationAfterLogo(app), {.name = QStringLiteral("/shell")});
}

QWidget* ShellNavigation::destinationAfterLogo(const AppContextPtr& app) {
    return new AppShell(app);
}

void ShellNavigation::pushConnect(QWidget* widget, ConnectionMethod method) {
    PageStack* stack = PageStack::of(widget);
    const AppContext* app = AppShell::contextOf(widget);
    if (!stack || !app || !app->connectPage) {
        qInfo().noquote() << "[Shell] no connect page for" << printed(method);
        return;
    }
    // A null page from the context leaves the stack as it is.
    if (QWidget* page = app->connectPage(method))
        stack->push(page, {.name = QStringLiteral("/connect")});
}

} // namespace ivro
