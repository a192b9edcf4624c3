#include "testlib/test_support.h"

namespace ivro::test {

namespace detail {
bool spinUntil(const bool& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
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
    while (timer.elapsed() < duration.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        int(duration.count() - timer.elapsed()) + 1);
}

} // namespace ivro::test
