#pragma once

#include "core/support/errors.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <optional>
#include <type_traits>
#include <utility>

namespace ivro {

namespace detail {

template <typename T> struct BackgroundOutcome {
    std::optional<T> value;
    QString error;
};

template <typename T> QCoro::Task<T> awaitBackground(QFuture<BackgroundOutcome<T>> future) {
    BackgroundOutcome<T> outcome = co_await future;
    if (!outcome.value)
        throw IvroError(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace detail

// Runs `job` once on the global thread pool and hands its result back to the
// awaiting (UI) thread. The job gets only what it captured by value: it must not
// touch UI-thread state. A throw inside the job arrives here as IvroError with the
// same text; no exception ever crosses the thread boundary.
//
// Deliberately not a coroutine, and callers should not build the job inside a
// co_await expression either: g++ 12 destroys lambda temporaries of a co_await
// expression twice.
template <typename Job> QCoro::Task<std::invoke_result_t<Job>> runInBackground(Job job) {
    using T = std::invoke_result_t<Job>;
    return detail::awaitBackground<T>(QtConcurrent::run([job = std::move(job)]() mutable {
        detail::BackgroundOutcome<T> outcome;
        try {
            outcome.value.emplace(job());
        } catch (...) {
            outcome.error = currentExceptionText();
        }
        return outcome;
    }));
}

// A task that is already finished with `value`.
template <typename T> QCoro::Task<T> readyTask(T value) {
    co_return value;
}

} // namespace ivro
