#include "core/platform/process_runner.h"

#include "core/support/tasks.h"

#include <QCoreApplication>
#include <QProcess>

namespace ivro {

ProcessRunner::~ProcessRunner() = default;

namespace {

using std::chrono::milliseconds;

// Waits until the process runs or has given up starting. QCoro's start awaiter
// waits for started() only, so a missing program would hold the caller for the
// whole time-out.
QCoro::Task<bool> awaitStarted(QProcess* process, milliseconds timeout) {
    QPointer<QProcess> guard(process);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (guard && guard->state() == QProcess::Starting) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !co_await awaitSignal(guard.data(), &QProcess::stateChanged, left))
            break;
    }
    co_return guard && guard->state() == QProcess::Running;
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
        if (!co_await awaitStarted(process.get(), timeout))
            throw IvroError(QStringLiteral("Could not start %1: %2").arg(program, process->errorString()));
        if (process->state() != QProcess::NotRunning)
            co_await awaitSignal(process.get(), &QProcess::finished, timeout);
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
