#pragma once

#include <QtTest>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>

namespace ivro::test {

// Runs the event loop until the task finishes or `limit` passes (then fails the
// test). Unlike QCoro::waitFor it never hangs on a task that throws: the task is
// wrapped so its exception becomes a value.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20));
void runTask(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs the event loop for `duration` (for tests that must show something does not
// happen within a window).
void spinFor(std::chrono::milliseconds duration);

// Every log line of the process while it lives, to show what never appears in one.
struct LogCapture {
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture() {
        lines.clear();
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    bool mentions(const QString& s) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(s); });
    }
};

} // namespace ivro::test

#include "testlib/test_support_impl.h"
