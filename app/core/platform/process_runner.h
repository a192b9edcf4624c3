#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace ivro {

// Starts a program with its arguments and waits for it to end. The program is
// started directly, never through a shell, so each argument reaches it as one
// argument whatever spaces or other characters it holds. UI thread.
class ProcessRunner {
public:
    virtual ~ProcessRunner();

    // Gives the exit code (or -1 when the program crashed or did not end within
    // the runner's time-out). Fails (IvroError) only when the program cannot be started.
    virtual QCoro::Task<int> run(QString program, QStringList arguments) = 0;

    // Runs programs with QProcess; a program still running after `timeout` is left
    // to go on by itself and reported as -1.
    static std::shared_ptr<ProcessRunner>
    system(std::chrono::milliseconds timeout = std::chrono::seconds(30));
};

} // namespace ivro
