#include "features/session/capture_series.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ivro {

QString nameSeriesPhoto(const QString& path, const QString& base, int number) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    const QString target =
        info.dir().filePath(QStringLiteral("%1_%2%3").arg(base).arg(number, 4, 10, QChar('0')).arg(suffix));
    // QFile::rename never replaces a file: a name already taken keeps its photo.
    if (QFile::rename(path, target))
        return target;
    qWarning().noquote() << "[Series] could not name" << path << "as" << target;
    return path;
}

} // namespace ivro
