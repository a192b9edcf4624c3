#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ivro {

// Writes `bytes` to `path` so that a reader finds the old file or the whole new
// one, never a part of it: QSaveFile writes a temporary file beside it, syncs it
// to the disk and renames it into place. The folder must exist. Gives the file
// system's reason when the file could not be written, none when it is in place.
// Blocking; any thread.
std::optional<QString> writeFileAtomically(const QString& path, QByteArrayView bytes);

} // namespace ivro
