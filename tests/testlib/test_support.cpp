#include "testlib/test_support.h"

#include <QTimer>

namespace ivro::test {

namespace {
// Runs events until `finished` says so, sleeping while there are none.
// processEvents with a time limit drops WaitForMoreEvents and spins; without
// one it blocks until an event comes, so a short timer keeps the limits seen.
template <typename Finished> void runEventsUntil(Finished finished) {
    QTimer wake;
    wake.start(5);
    while (!finished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
} // namespace

namespace detail {
bool spinUntil(const bool& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    runEventsUntil([&] { return done || timer.elapsed() >= limit.count(); });
    return done;
}
} // namespace detail

void runTask(QCoro::Task<> task, std::chrono::milliseconds limit) {
    QString error;
    bool done = false;
    auto runner = detail::completeVoid(std::move(task), error, done);
    if (!detail::spinUntil(done, limit))
        throw std::runtime_error("task did not finish in time");
    if (!error.isEmpty())
        throw std::runtime_error(("task failed: " + error).toStdString());
}

void spinFor(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    runEventsUntil([&] { return timer.elapsed() >= duration.count(); });
}

} // namespace ivro::test
