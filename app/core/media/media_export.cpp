/*
 * Has a FileReveal show a media file in its folder, and words the matching interface texts for the
 * platform built for.
 */
#include "core/media/media_export.h"

namespace ivro {

MediaExport::MediaExport(std::shared_ptr<FileReveal> reveal) : _reveal(std::move(reveal)) {
    if (!_reveal)
        _reveal = FileReveal::platform();
}

QCoro::Task<MediaExportKind> MediaExport::exportItem(MediaItem item) {
    // The coroutine's own reference keeps the FileReveal alive across the await, even if this
    // object is destroyed meanwhile.
    const std::shared_ptr<FileReveal> reveal = _reveal;
    co_await reveal->reveal(item.file);
    co_return MediaExportKind::revealedInFolder;
}

QString MediaExport::revealTooltip() {
#ifdef Q_OS_WIN
    return QStringLiteral("Show in Explorer");
#else
    return QStringLiteral("Show in folder");
#endif
}

QString MediaExport::revealedMessage() {
#ifdef Q_OS_WIN
    return QStringLiteral("Opened in Explorer");
#else
    return QStringLiteral("Opened in file manager");
#endif
}

} // namespace ivro
