/*
 * Reads, writes and copies whole files as thread-pool jobs handed to runInBackground. Each job
 * captures its paths and bytes by value, since it may still run after the caller's references are
 * gone. A throw inside a job travels back as text and is raised again in the awaiting coroutine.
 */
#include "core/support/background_files.h"

#include "core/support/atomic_file.h"
#include "core/support/background_job.h"
#include "core/support/errors.h"

#include <QFile>

namespace ivro {

QCoro::Task<QByteArray> readFileInBackground(const QString& path) {
    return runInBackground([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw IvroError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return file.readAll();
    });
}

QCoro::Task<bool> writeFileInBackground(const QString& path, const QByteArray& bytes) {
    return runInBackground([path, bytes] {
        if (const std::optional<QString> failure = writeFileAtomically(path, bytes))
            throw IvroError(QStringLiteral("Cannot write %1: %2").arg(path, *failure));
        // Failure throws, so the result is never false.
        return true;
    });
}

QCoro::Task<bool> copyFileInBackground(const QString& from, const QString& to) {
    return runInBackground([from, to] {
        const auto fail = [&](const QString& reason) {
            return IvroError(QStringLiteral("Cannot copy %1 to %2: %3").arg(from, to, reason));
        };
        QFile source(from);
        if (!source.open(QIODevice::ReadOnly))
            throw fail(source.errorString());
        QFile target(to);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw fail(target.errorString());
        QByteArray chunk;
        // Holds at most 1 MiB (1 << 20 bytes) at a time, whatever the file's size.
        while (!(chunk = source.read(1 << 20)).isEmpty()) {
            if (target.write(chunk) != chunk.size())
                throw fail(target.errorString());
        }
        // An empty read means end of file or an error; only error() tells which.
        if (source.error() != QFileDevice::NoError)
            throw fail(source.errorString());
        // QFile buffers writes, so the last bytes may fail only here.
        if (!target.flush())
            throw fail(target.errorString());
        return true;
    });
}

} // namespace ivro
