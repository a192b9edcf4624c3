#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace ivro {

// Keeps the program to one window per user and product: the first start listens
// on a local socket in the per-user runtime folder; a later start finds it, asks
// the running one to come to the front and gets `handedOver` true, so it can end
// without opening the camera a second time.
//
// A socket left behind by a program that died is replaced. A lock file next to
// the socket keeps two starts at the same moment from both becoming the first.
// UI thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` picks the socket ("<runtime folder>/<name>.socket"): one per product.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Another start of the same product was running and has been told to come to
    // the front.
    bool handedOver() const { return _handedOver; }
    // This start listens for later starts (false when handed over, or when the
    // runtime folder cannot hold the socket: then the program runs on its own).
    bool isListening() const { return _server && _server->isListening(); }
    QString socketPath() const { return _socketPath; }

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    bool _askRunningToActivate();
    void _listen();

    QString _socketPath;
    std::unique_ptr<QLocalServer> _server;
    bool _handedOver = false;
};

} // namespace ivro
