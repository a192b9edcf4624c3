#include "desktop_identity.h"

#include <QAccessible>
#include <QAccessibleApplication>
#include <QGuiApplication>
#include <QIcon>

#include <utility>

namespace ivro {

namespace {

QString& accessibleName() {
    static QString name;
    return name;
}

class NamedApplication : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && !accessibleName().isEmpty())
            return accessibleName();
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface* namedApplicationFactory(const QString&, QObject* object) {
    return object && object == qApp ? new NamedApplication : nullptr;
}

} // namespace

DesktopIdentity DesktopIdentity::forProduct(const QString& productName) {
    QString compact = productName;
    compact.remove('-');
    return {productName, QStringLiteral("com.vek.") + compact};
}

void applyDesktopIdentity(const DesktopIdentity& identity) {
    QGuiApplication::setDesktopFileName(identity.desktopId);
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(identity.desktopId, QIcon(QStringLiteral(":/ivro_host/app_icon.svg"))));
    static bool installed = false;
    accessibleName() = identity.displayName;
    if (!std::exchange(installed, true))
        QAccessible::installFactory(&namedApplicationFactory);
}

} // namespace ivro
