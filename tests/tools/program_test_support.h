#pragma once

// Starting the project's own programs (ivro_devsim, ivro_capture) from a test and
// reading what they print.

#include "devsim_test_support.h"
#include "testlib/child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace ivro::test {

// A program of this build, e.g. "tools/capture/ivro_capture".
inline QString builtProgram(const QString& relativePath) {
    return qEnvironmentVariable("IVRO_BUILD_DIR") + '/' + relativePath;
}

// Why this process may not run a Wi-Fi session here, or empty: the sessions
// broadcast and dial the devices' own addresses, so those must be local and
// loopback the only interface up (the private network namespace of scripts/test).
inline QString whyNotInPrivateNamespace(const QStringList& deviceAddresses) {
    for (const QString& address : deviceAddresses) {
        if (!QNetworkInterface::allAddresses().contains(QHostAddress(address)))
            return address + " is not a local address";
    }
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if ((flags & QNetworkInterface::IsUp) && !(flags & QNetworkInterface::IsLoopBack))
            return "interface " + interface.name() + " is up besides loopback";
    }
    return {};
}

// A running program and everything it printed so far; killed when it goes.
// The running test fails when the program's standard error holds a sanitizer
// report, however the program ended.
struct Program {
    QProcess process;
    QByteArray out;
    QByteArray err;
    QString name;
    QString outputPath; // written when the test fails

    Program(const QString& path, const QStringList& arguments) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
        process.setProcessEnvironment(childEnvironment());
        process.start(path, arguments);
        name = QFileInfo(path).fileName();
        outputPath = childOutputPath(name);
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 5000))
                qWarning("%s did not end after SIGKILL", qPrintable(name));
        }
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        // Qt Test cuts a failure message at 1,024 bytes: the whole output goes
        // to the file describe() names.
        if (QTest::currentTestFailed() || holdsSanitizerReport(err))
            keepChildOutput(outputPath, all());
        failOnSanitizerReport(name, err, outputPath);
    }
    bool waitFinished(int ms = 10000) {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
    }
    // The exit code, or -1 while running or after a crash.
    int exitCode() const {
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
                   ? process.exitCode()
                   : -1;
    }
    QStringList outLines() const { return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts); }
    QStringList errLines() const { return QString::fromUtf8(err).split('\n', Qt::SkipEmptyParts); }
    // The value of every "key: value" line of standard output.
    QStringList values(const QString& key) const {
        QStringList found;
        for (const QString& line : outLines()) {
            if (line.startsWith(key + ": "))
                found << line.mid(key.size() + 2);
        }
        return found;
    }
    bool waitForLine(const QString& key, int ms = 15000) {
        return QTest::qWaitFor(
                   [&] { return !values(key).isEmpty() || process.state() == QProcess::NotRunning; }, ms) &&
               !values(key).isEmpty();
    }
    // For a failure message: the exit code, the file that keeps the whole
    // output once the test has failed, and the end of standard error.
    QString describe() const {
        return QStringLiteral("exit %1, full output in %2\nstderr ends:\n%3")
            .arg(exitCode())
            .arg(outputPath, QString::fromUtf8(err.right(600)));
    }
    QByteArray all() const {
        return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
            .arg(exitCode())
            .arg(QString::fromUtf8(out), QString::fromUtf8(err))
            .toUtf8();
    }

    // ivro_devsim: the "<service> <address>:<port>" lines printed before "ready",
    // in order; empty until then.
    QList<std::pair<QString, quint16>> services(const QString& address = "127.0.0.1") const {
        QList<std::pair<QString, quint16>> found;
        const QStringList lines = QString::fromUtf8(out).split('\n');
        if (!lines.contains("ready"))
            return {};
        const QRegularExpression pattern("^(\\S+) ([0-9.]+):(\\d+)$");
        for (const QString& line : lines) {
            if (line == "ready")
                break;
            const auto m = pattern.match(line);
            if (!m.hasMatch() || (m.captured(2) != address && m.captured(1) != "control"))
                return {};
            found.push_back({m.captured(1), quint16(m.captured(3).toUInt())});
        }
        return found;
    }
    quint16 servicePort(const QString& name, const QString& address = "127.0.0.1") const {
        for (const auto& [service, port] : services(address)) {
            if (service == name)
                return port;
        }
        return 0;
    }
};

// ivro_devsim in its own process, with a control connection once it is ready.
struct Simulator {
    Program program;
    ControlClient control;
    QString address;

    Simulator(const QString& bindAddress, const QStringList& arguments)
        : program(builtProgram("tools/devsim/ivro_devsim"), QStringList{"--bind", bindAddress} + arguments),
          address(bindAddress) {}
    // Waits for "ready" and opens the control port.
    bool start() {
        if (!QTest::qWaitFor([&] { return !program.services(address).isEmpty(); }, 10000))
            return false;
        return control.open(program.servicePort("control", address));
    }
};

} // namespace ivro::test
