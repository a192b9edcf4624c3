#pragma once

#include "core/media/media_library.h"
#include "core/platform/file_reveal.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace ivro {

enum class MediaExportKind { revealedInFolder };

// Shows a saved item to the user in the system's file manager. UI thread.
class MediaExport {
public:
    // `reveal` defaults to the platform's way (FileReveal::platform()).
    explicit MediaExport(std::shared_ptr<FileReveal> reveal = {});

    // Fails (IvroError) only when nothing could be started to show the file.
    QCoro::Task<MediaExportKind> exportItem(MediaItem item);

    // What Explorer is run with to show `path` selected.
    static ProgramCommand revealCommand(const QString& path) { return FileReveal::explorerCommand(path); }

    // The reveal button's tooltip and the message once it has run; they name the
    // platform's file manager.
    static QString revealTooltip();
    static QString revealedMessage();

private:
    std::shared_ptr<FileReveal> _reveal;
};

} // namespace ivro
