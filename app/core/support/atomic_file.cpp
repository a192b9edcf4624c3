/*
 * Saves bytes through QSaveFile and reports the first step that fails.
 */
#include "core/support/atomic_file.h"

#include <QSaveFile>

namespace ivro {

std::optional<QString> writeFileAtomically(const QString& path, QByteArrayView bytes) {
    QSaveFile file(path);
    // A short write counts as failure too; without commit() the target stays untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size() ||
        !file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace ivro
