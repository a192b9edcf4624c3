#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace ivro {

// File work on the thread pool, for files too large to touch on the UI thread
// (a recording can be hundreds of megabytes). Each throws IvroError with the
// path and the file system's reason when it fails.

QCoro::Task<QByteArray> readFileInBackground(const QString& path);
// Through writeFileAtomically: a reader finds the old file or the whole new one.
QCoro::Task<bool> writeFileInBackground(const QString& path, const QByteArray& bytes);
// `to` is opened and truncated, so it may be an existing (reserved, empty) file.
QCoro::Task<bool> copyFileInBackground(const QString& from, const QString& to);

} // namespace ivro
