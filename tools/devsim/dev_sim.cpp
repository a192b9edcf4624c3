/*
 * Creates the simulated devices the options name, opens their ports and the control port, and
 * turns each control line into calls on those devices. The table in deviceKinds() serves the name
 * lookup, the check of --port services and the creation. start() fills _devices, and execute(),
 * services() and the counters then work from that list, so before start() a command finds no
 * device. Call start() once, as it appends to the list without clearing it.
 */
#include "dev_sim.h"

#include "devsim_log.h"
#include "encrypted_scope_device.h"
#include "legacy_scope_device.h"
#include "molink_camera_device.h"
#include "network_camera_device.h"

#include <QTimer>

#include <functional>

namespace ivro::devsim {

Q_LOGGING_CATEGORY(lcDevSim, "ivro.devsim", QtInfoMsg)

namespace {

// Ties a name accepted by --devices to the service names that --port may use with it. create
// returns a plain pointer; the parent passed in owns the device.
struct DeviceKind {
    QString name;
    QStringList services;
    std::function<SimDevice*(const DevSimOptions&, QObject* parent)> create;
};

// Every device this build can simulate. A new device adds its entry here.
const QList<DeviceKind>& deviceKinds() {
    // Built on the first call and kept for the whole run, so the references and iterators that
    // callers take stay valid.
    static const QList<DeviceKind> kinds{
        {QStringLiteral("legacy"),
         {LegacyScopeDevice::httpService, LegacyScopeDevice::shutterService},
         [](const DevSimOptions& o, QObject* parent) { return new LegacyScopeDevice(o, parent); }},
        {QStringLiteral("molink"),
         {MoLinkCameraDevice::discoveryService, MoLinkCameraDevice::streamService},
         [](const DevSimOptions& o, QObject* parent) { return new MoLinkCameraDevice(o, parent); }},
        {QStringLiteral("encrypted"),
         {EncryptedScopeDevice::tlsService, EncryptedScopeDevice::httpsService},
         [](const DevSimOptions& o, QObject* parent) { return new EncryptedScopeDevice(o, parent); }},
        {QStringLiteral("netcam"),
         {NetworkCameraDevice::httpService},
         [](const DevSimOptions& o, QObject* parent) { return new NetworkCameraDevice(o, parent); }},
    };
    return kinds;
}

} // namespace

// The control server is a child of this object and exists from here on, but it listens only from
// the last step of start().
DevSim::DevSim(DevSimOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options)),
      _control(new ControlServer([this](const QString& line) { return execute(line); }, this)) {}

DevSim::~DevSim() = default;

QStringList DevSim::knownDevices() {
    QStringList names;
    for (const auto& kind : deviceKinds())
        names << kind.name;
    return names;
}

// Device names and --port services are all checked before the first port opens, so a typing
// mistake leaves nothing listening. The control port comes last: once it accepts connections,
// every device has started.
bool DevSim::start(QString* error) {
    QStringList services;
    for (const QString& name : _options.devices) {
        const auto& kinds = deviceKinds();
        const auto kind =
            std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.name == name; });
        if (kind == kinds.end()) {
            *error = QStringLiteral("unknown device %1 (known: %2)").arg(name, knownDevices().join(", "));
            return false;
        }
        services << kind->services;
        _devices << kind->create(_options, this);
    }
    // An override for a device that is not running is an error, not ignored: with only legacy
    // running, encrypted-tls=5000 is refused. The ports sit in a hash, so which of several wrong
    // entries gets reported is not fixed.
    for (auto it = _options.ports.cbegin(); it != _options.ports.cend(); ++it) {
        if (!services.contains(it.key())) {
            *error = QStringLiteral("--port: no running device has a service %1 (running: %2)")
                         .arg(it.key(), services.join(", "));
            return false;
        }
    }
    for (SimDevice* device : std::as_const(_devices))
        if (!device->start(error))
            return false;
    return _control->listen(_options.controlPort, error);
}

QList<ListeningService> DevSim::services() const {
    QList<ListeningService> out;
    for (const SimDevice* device : _devices)
        out << device->services();
    out << ListeningService{QStringLiteral("control"), QHostAddress(QHostAddress::LocalHost),
                            _control->port()};
    return out;
}

SimDevice* DevSim::device(const QString& name) const {
    for (SimDevice* device : _devices)
        if (device->name() == name)
            return device;
    return nullptr;
}

QString DevSim::execute(const QString& line) {
    QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return CommandReply::failure("empty command").line();

    QList<SimDevice*> targets = _devices;
    // The first word is tried as a device name, case included, before it can count as a verb; the
    // verb itself is lower-cased. With encrypted running, "encrypted  RATE 15" becomes that one
    // target, the verb "rate" and the argument "15".
    if (SimDevice* addressed = device(words.first())) {
        targets = {addressed};
        words.removeFirst();
        if (words.isEmpty())
            return CommandReply::failure("missing command after " + addressed->name()).line();
    }
    const QString verb = words.takeFirst().toLower();

    // The simulator's own verbs are answered here and never reach a device.
    if (verb == "counters")
        return CommandReply::success(_counters(targets)).line();
    if (verb == "help")
        return CommandReply::success(_help()).line();
    if (verb == "quit") {
        // The reply is already flushed when the queued signal goes out.
        QTimer::singleShot(0, this, &DevSim::quitRequested);
        return CommandReply::success().line();
    }

    // A device that does not know the verb returns no value and leaves the reply alone. The others
    // still get the command after one has failed, so a device may have acted although the reply is
    // an error.
    std::optional<CommandReply> reply;
    for (SimDevice* device : std::as_const(targets)) {
        auto answer = device->handle(verb, words);
        if (answer && (!reply || !answer->ok))
            reply = answer; // the first failure wins over successes
    }
    if (!reply)
        return CommandReply::failure("unknown command: " + verb).line();
    return reply->line();
}

// The prefix depends on the devices running, not on those asked for: with two running, a query
// addressed to one still yields keys such as "encrypted.key=3".
QString DevSim::_counters(const QList<SimDevice*>& devices) const {
    // Keys carry the device name only when several devices run side by side.
    const bool prefixed = _devices.size() > 1;
    QStringList pairs;
    for (const SimDevice* device : devices)
        for (const auto& [key, value] : device->counters())
            pairs << (prefixed ? device->name() + '.' : QString()) + key + '=' + QString::number(value);
    return pairs.join(' ');
}

QString DevSim::_help() const {
    QStringList verbs{"counters", "help", "quit"};
    // Help entries may show arguments, so only the first word is kept: "rate FPS" gives "rate". A
    // verb known to several devices is listed once.
    for (const SimDevice* device : _devices)
        for (const QString& entry : device->commandHelp())
            verbs << entry.section(' ', 0, 0);
    verbs.removeDuplicates();
    return "commands: " + verbs.join(' ');
}

} // namespace ivro::devsim
