/*
 * Packs a saved item for other programs, as a file link and, for a photo that decodes, also as an
 * image. Copying and dragging both build on mediaMimeData and pass its new object to Qt, which
 * then owns it.
 */
#include "features/gallery/media_mime_data.h"

#include "core/media/photo_format.h"
#include "features/chrome/chrome_snack_bar.h"

#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

namespace ivro {

QMimeData* mediaMimeData(const MediaItem& item) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(item.file)});
    if (item.kind == MediaKind::photo) {
        QImageReader reader(item.file);
        // As the gallery shows it: turned the way its EXIF orientation says.
        reader.setAutoTransform(true);
        QImage picture = reader.read();
        // Qt's reader is tried first and the app's own decoder second. If both give nothing, the
        // photo is still offered as a file.
        if (picture.isNull())
            picture = decodePhotoFileOrNull(item.file);
        if (!picture.isNull())
            data->setImageData(picture);
    }
    return data;
}

void copyMedia(QWidget* context, const MediaItem& item) {
    QGuiApplication::clipboard()->setMimeData(mediaMimeData(item));
    showChromeSnackBar(context, QStringLiteral("Copied"));
}

void dragMediaOut(QWidget* source, const MediaItem& item) {
    auto* drag = new QDrag(source);
    drag->setMimeData(mediaMimeData(item));
    // Copy is the only action allowed, so a drop target cannot ask for a move.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

QStringList mediaMimeTypes() {
    return {QStringLiteral("text/uri-list"), QStringLiteral("image/png")};
}

} // namespace ivro
