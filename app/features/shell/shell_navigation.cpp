#include "features/shell/shell_navigation.h"

#include "features/shell/app_shell.h"
#include "features/shell/page_stack.h"

#include <QDebug>

namespace ivro {

namespace {
ShellNavigation::ConnectPageFactory& factoryStorage() {
    static ShellNavigation::ConnectPageFactory factory;
    return factory;
}
} // namespace

void ShellNavigation::replaceWithAfterLogo(QWidget* context) {
    if (PageStack* root = PageStack::rootOf(context))
        root->replace(destinationAfterLogo(), {.name = QStringLiteral("/shell")});
}

QWidget* ShellNavigation::destinationAfterLogo() { return new AppShell; }

void ShellNavigation::pushConnect(QWidget* context, ConnectionMethod method) {
    PageStack* stack = PageStack::of(context);
    const ConnectPageFactory& factory = factoryStorage();
    if (!stack || !factory) {
        qInfo().noquote() << "[Shell] no connect page for" << printed(method);
        return;
    }
    if (QWidget* page = factory(method))
        stack->push(page, {.name = QStringLiteral("/connect")});
}

void ShellNavigation::setConnectPageFactory(ConnectPageFactory factory) { factoryStorage() = std::move(factory); }

const ShellNavigation::ConnectPageFactory& ShellNavigation::connectPageFactory() { return factoryStorage(); }

} // namespace ivro
