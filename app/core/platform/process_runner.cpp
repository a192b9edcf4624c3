#include "core/platform/process_runner.h"

#include "core/support/tasks.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace ivro {

ProcessRunner::~ProcessRunner() = default;

namespace {

using std::chrono::milliseconds;

// Waits until `happened` (started, or finished) or an error of the process, or
// the time-out. The wait ends from the event loop, never inside one of the
// process's own signals: the caller may delete the process right after.
// QCoro's awaiters wait for started() or finished() alone, so a program that
// cannot start would hold them for the whole time-out.
template <typename Signal>
QCoro::Task<> awaitProcess(QProcess* process, Signal happened, milliseconds timeout) {
    QTimer settled;
    settled.setSingleShot(true);
    auto settle = [&settled] { settled.start(0); };
    QObject::connect(process, happened, &settled, settle);
    QObject::connect(process, &QProcess::errorOccurred, &settled, settle);
    co_await awaitSignal(&settled, &QTimer::timeout, timeout);
}

class QtProcessRunner : public ProcessRunner {
public:
    explicit QtProcessRunner(milliseconds timeout) : _timeout(timeout) {}

    QCoro::Task<int> run(QString program, QStringList arguments) override {
        const milliseconds timeout = _timeout;
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(arguments);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(QIODevice::ReadOnly);
        if (process->state() == QProcess::Starting) {
            auto starting = awaitProcess(process.get(), &QProcess::started, timeout);
            co_await std::move(starting);
        }
        if (process->state() != QProcess::Running && process->error() == QProcess::FailedToStart)
            throw IvroError(QStringLiteral("Could not start %1: %2").arg(program, process->errorString()));
        if (process->state() == QProcess::Starting)
            throw IvroError(QStringLiteral("Could not start %1: it did not start in time").arg(program));
        if (process->state() == QProcess::Running) {
            auto running = awaitProcess(process.get(), &QProcess::finished, timeout);
            co_await std::move(running);
        }
        if (process->state() != QProcess::NotRunning) {
            // Deleting a running QProcess kills it, and a file manager that is slow
            // to return should still open its window: it lives on by itself and
            // goes once it ends.
            QProcess* lingering = process.release();
            if (auto* app = QCoreApplication::instance())
                lingering->setParent(app);
            QObject::connect(lingering, &QProcess::finished, lingering, &QObject::deleteLater);
            co_return -1;
        }
        co_return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

private:
    milliseconds _timeout;
};

} // namespace

std::shared_ptr<ProcessRunner> ProcessRunner::system(milliseconds timeout) {
    return std::make_shared<QtProcessRunner>(timeout);
}

} // namespace ivro
