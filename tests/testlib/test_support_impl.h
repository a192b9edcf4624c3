/*
 * Bridges coroutines to blocking tests: a wrapper coroutine stores the task's outcome in the
 * caller's locals and raises a flag, while the caller runs events until it sees that flag.
 */
#pragma once

// Tests use every task helper: the test support brings them all.
#include "core/support/await_signal.h"
#include "core/support/errors.h"
#include "core/support/socket_tasks.h"
#include "core/support/spawn.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <optional>
#include <stdexcept>

namespace ivro::test {

namespace detail {
template <typename T>
QCoro::Task<> completeInto(QCoro::Task<T> task, std::optional<Outcome<T>>& out, bool& done) {
    out = co_await captureOutcome(std::move(task));
    // Set after the store, so a caller that sees the flag may dereference `out`.
    done = true;
}
inline QCoro::Task<> completeVoid(QCoro::Task<> task, QString& error, bool& done) {
    auto outcome = co_await captureOutcome(std::move(task));
    error = outcome.error;
    done = true;
}
// `done` is a reference because it changes while the loop runs; a copy would stay false.
bool spinUntil(const bool& done, std::chrono::milliseconds limit);
} // namespace detail

template <typename T> T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    std::optional<Outcome<T>> out;
    bool done = false;
    auto runner = detail::completeInto(std::move(task), out, done);
    if (!detail::spinUntil(done, limit))
        throw std::runtime_error("task did not finish in time");
    if (!out->ok())
        throw std::runtime_error(("task failed: " + out->error).toStdString());
    // Moved, so a T that cannot be copied works too.
    return std::move(*out->value);
}

} // namespace ivro::test
