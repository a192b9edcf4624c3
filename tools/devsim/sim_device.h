#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace ivro::devsim {

// A port a device listens on, as printed at start: "<name> <address>:<port>".
struct ListeningService {
    QString name;
    QHostAddress address;
    quint16 port = 0;
};

// The answer to one control command: "ok[ text]" or "error text".
struct CommandReply {
    bool ok = true;
    QString text;
    static CommandReply success(QString text = {}) { return {true, std::move(text)}; }
    static CommandReply failure(QString text) { return {false, std::move(text)}; }
    QString line() const {
        if (ok)
            return text.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + text;
        return QStringLiteral("error ") + text;
    }
};

using Counters = QList<QPair<QString, quint64>>;

// One simulated device: its listening ports, the control commands it knows and
// its counters. DevSim owns the devices and routes commands to them, so a new
// device is a new class plus one entry in DevSim's list.
class SimDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Short name used on the command line and to address commands ("legacy").
    virtual QString name() const = 0;
    virtual bool start(QString* error) = 0;
    virtual QList<ListeningService> services() const = 0;
    // None when the device does not know `verb`.
    virtual std::optional<CommandReply> handle(const QString& verb, const QStringList& args) = 0;
    virtual Counters counters() const = 0;
    // One line per command: "verb ARGS  what it does".
    virtual QStringList commandHelp() const = 0;
};

} // namespace ivro::devsim
