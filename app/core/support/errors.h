#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace ivro {

// Failures inside coroutine chains: the text is what a status line shows after
// its prefix ("Connect failed: " + text).
class IvroError : public std::exception {
public:
    explicit IvroError(QString text) : _text(std::move(text)), _utf8(_text.toUtf8()) {}
    const QString& text() const { return _text; }
    const char* what() const noexcept override { return _utf8.constData(); }

private:
    QString _text;
    QByteArray _utf8;
};

// Text of the exception currently being handled, for status lines.
QString currentExceptionText();

// Awaits a task and turns an exception into a value. QCoro's waitFor() hangs when
// the awaited task throws, so tests wrap tasks that may throw in this.
template <typename T> struct Outcome {
    std::optional<T> value;
    QString error; // empty when the task succeeded
    bool ok() const { return error.isEmpty(); }
};

template <typename T> QCoro::Task<Outcome<T>> captureOutcome(QCoro::Task<T> task) {
    Outcome<T> out;
    try {
        out.value = co_await std::move(task);
    } catch (...) {
        out.error = currentExceptionText();
    }
    co_return out;
}

inline QCoro::Task<Outcome<bool>> captureOutcome(QCoro::Task<> task) {
    Outcome<bool> out;
    try {
        co_await std::move(task);
        out.value = true;
    } catch (...) {
        out.error = currentExceptionText();
    }
    co_return out;
}

} // namespace ivro
