#pragma once

// Shared by the libFuzzer targets: a Qt application for the objects that need
// one, a fixed way to cut an input into chunks, checks that abort (so libFuzzer
// keeps the input), and running a coroutine that never suspends.

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#define FUZZ_CHECK(condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", what, __FILE__, __LINE__);                    \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

namespace ivro::fuzz {

// Timers, sockets and the event loop want one; created once per process.
inline void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "ivro_fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Reads the input front to back; past the end everything is zero or empty.
class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : _data(reinterpret_cast<const char*>(data)), _size(qsizetype(size)) {}

    bool atEnd() const { return _at >= _size; }
    qsizetype left() const { return _size - _at; }
    quint8 byte() { return _at < _size ? quint8(_data[_at++]) : 0; }
    quint32 number(int bytes) {
        quint32 value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= quint32(byte()) << (8 * i);
        return value;
    }
    QByteArray bytes(qsizetype count) {
        const qsizetype n = std::min(std::max<qsizetype>(count, 0), left());
        QByteArray out(_data + _at, n);
        _at += n;
        return out;
    }
    QByteArray rest() { return bytes(left()); }

private:
    const char* _data;
    qsizetype _size;
    qsizetype _at = 0;
};

// Cuts a stream into the pieces a connection might deliver: the seed picks the
// largest piece (1 byte up to 64 KiB, a TCP segment among them) and the sizes
// vary from piece to piece, the same for the same seed.
class Chunker {
public:
    explicit Chunker(quint8 seed) : _state(seed * 2654435761u + 1), _largest(largestFor(seed)) {}

    template <typename Sink> void feed(QByteArrayView stream, Sink sink) {
        qsizetype at = 0;
        while (at < stream.size()) {
            const qsizetype n = std::min(next(), stream.size() - at);
            sink(stream.sliced(at, n));
            at += n;
        }
    }

private:
    static qsizetype largestFor(quint8 seed) {
        static constexpr qsizetype sizes[] = {1, 2, 7, 64, 1460, 4096, 65536, 1 << 20};
        return sizes[seed % 8];
    }
    qsizetype next() {
        _state = _state * 1664525u + 1013904223u;
        return 1 + qsizetype((_state >> 8) % quint32(_largest));
    }

    quint32 _state;
    qsizetype _largest;
};

namespace detail {
template <typename T> QCoro::Task<> settleInto(QCoro::Task<T> task, std::optional<T>& result) {
    try {
        result = co_await std::move(task);
    } catch (...) {
    }
}
inline QCoro::Task<> settleInto(QCoro::Task<> task, bool& finished) {
    try {
        co_await std::move(task);
        finished = true;
    } catch (...) {
    }
}
} // namespace detail

// The result of a task that finishes without suspending (the gate store's), or
// none when it threw (or did suspend, which these never do).
template <typename T> std::optional<T> settle(QCoro::Task<T> task) {
    std::optional<T> out;
    auto running = detail::settleInto(std::move(task), out);
    return out;
}

inline bool settle(QCoro::Task<> task) {
    bool done = false;
    auto running = detail::settleInto(std::move(task), done);
    return done;
}

} // namespace ivro::fuzz
