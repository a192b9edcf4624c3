#pragma once

#include "core/media/media_library.h"

#include <QStringList>

class QMimeData;
class QWidget;

namespace ivro {

// A saved photo or video as other programs take it, dragged or copied: the file
// as text/uri-list (file managers, mail and chat windows), and for a photo also
// the picture itself (image editors, documents). The caller owns the result.
QMimeData* mediaMimeData(const MediaItem& item);

// Puts mediaMimeData(item) on the clipboard and says so in a snack bar over
// `context`.
void copyMedia(QWidget* context, const MediaItem& item);

// Drags mediaMimeData(item) out of `source` (a copy; the file stays). Returns
// when the drop is done or abandoned.
void dragMediaOut(QWidget* source, const MediaItem& item);

// The types mediaMimeData offers.
QStringList mediaMimeTypes();

} // namespace ivro
