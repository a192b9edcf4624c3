#pragma once

#include "control_server.h"
#include "devsim_options.h"
#include "sim_device.h"

#include <QList>
#include <QObject>

namespace ivro::devsim {

// The simulator: the devices the options name, and the control port that drives
// them. Commands are "[device] verb [args]"; without a device name a command goes
// to every device that knows it. "counters", "help" and "quit" belong to the
// simulator itself.
class DevSim : public QObject {
    Q_OBJECT
public:
    explicit DevSim(DevSimOptions options, QObject* parent = nullptr);
    ~DevSim() override;

    // Opens every port; false (with `error`) if one cannot be opened or a device
    // or service name is unknown.
    bool start(QString* error);

    // The devices' ports in order, then "control".
    QList<ListeningService> services() const;
    // One command line; returns its reply line ("ok …" or "error …").
    QString execute(const QString& line);

    SimDevice* device(const QString& name) const;
    quint16 controlPort() const { return _control->port(); }

    // Device names this build knows, in start order.
    static QStringList knownDevices();

signals:
    // "quit" was received; emitted after its reply went out.
    void quitRequested();

private:
    QString _counters(const QList<SimDevice*>& devices) const;
    QString _help() const;

    DevSimOptions _options;
    QList<SimDevice*> _devices;
    ControlServer* _control;
};

} // namespace ivro::devsim
