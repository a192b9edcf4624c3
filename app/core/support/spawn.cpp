#include "core/support/spawn.h"

#include "core/support/errors.h"

#include <QDebug>

namespace ivro {

namespace {
QCoro::Task<> runDetached(QCoro::Task<> task, const char* what) {
    try {
        co_await std::move(task);
    } catch (...) {
        qWarning().noquote() << "[task]" << what << "failed:" << currentExceptionText();
    }
}
} // namespace

void spawn(QCoro::Task<> task, const char* what) {
    // The runner's Task object is dropped at once; QCoro then lets the frame free
    // itself when it finishes.
    runDetached(std::move(task), what);
}

} // namespace ivro
