/*
 * Forwards QGuiApplication's state changes to the base class signal and reads the current state
 * afresh on each call.
 */
#include "core/platform/app_lifecycle.h"

#include <QGuiApplication>

namespace ivro {

QtAppLifecycle::QtAppLifecycle(QObject* parent) : AppLifecycle(parent) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::stateChanged);
}

Qt::ApplicationState QtAppLifecycle::state() const {
    return QGuiApplication::applicationState();
}

} // namespace ivro
