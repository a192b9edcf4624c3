#include "core/platform/application_documents_folder.h"

#include <QStandardPaths>

namespace ivro {

QString applicationDocumentsFolder() {
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#else
    // Documents is the user's own space on Linux desktops; a hidden app file does
    // not belong there.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
}

} // namespace ivro
