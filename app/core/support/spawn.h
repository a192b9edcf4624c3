#pragma once

#include <QCoro/QCoroTask>

namespace ivro {

// Fire-and-forget ("start X without waiting").
//
// A task nobody awaits swallows its exception without a trace; this helper owns
// the task, awaits it, and logs whatever it throws. Qt never sees the exception.
void spawn(QCoro::Task<> task, const char* what);

template <typename T> void spawn(QCoro::Task<T> task, const char* what) {
    spawn([](QCoro::Task<T> inner) -> QCoro::Task<> { co_await std::move(inner); }(std::move(task)), what);
}

} // namespace ivro
