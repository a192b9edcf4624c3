#pragma once

#include <QObject>

namespace ivro {

// Whether the application is in the foreground, and when that changes. Screens
// that wait for the user to come back from another program (the Wi-Fi settings)
// listen here; tests drive a manual one instead of the window system.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual Qt::ApplicationState state() const = 0;
    bool isResumed() const { return state() == Qt::ApplicationActive; }

signals:
    void stateChanged(Qt::ApplicationState state);
};

// The window system's view through QGuiApplication. Needs a QGuiApplication
// for its whole life.
class QtAppLifecycle : public AppLifecycle {
    Q_OBJECT
public:
    explicit QtAppLifecycle(QObject* parent = nullptr);

    Qt::ApplicationState state() const override;
};

} // namespace ivro
