/*
 * Ties an overlay, the layer that draws over the photo's element and the side panel together for
 * one photo at a time. The layer asks for its mapping through a callback, so it follows the
 * current photo size and the place the photo is shown at. setPhoto resets the shapes and hands the
 * new size and scale to the panel's controller.
 */
#include "features/measure/photo_measure_tools.h"

#include "core/media/photo_format.h"
#include "core/media/photo_metadata.h"

#include <QImageReader>

namespace ivro {

namespace {

const MeasureDevice kSavedPhotos{QStringLiteral("photo"), QString()};

} // namespace

PhotoMeasureTools::PhotoMeasureTools(QWidget* photoView, std::function<QRectF()> shown,
                                     CalibrationStore* store, Clipboard* clipboard, QWidget* page)
    : QObject(page), _photoView(photoView), _shown(std::move(shown)), _overlay(new MeasureOverlay(this)) {
    QPointer<PhotoMeasureTools> self(this);
    _measureLayer = new MeasureLayer(
        _overlay,
        [self] {
            if (!self || !self->_shown)
                return MeasureViewMapping{};
            return fittedMapping(self->_size, self->_shown());
        },
        photoView);
    _measureLayer->coverParent();
    _measureLayer->show();
    _workspace = new MeasureWorkspace(_overlay, store, clipboard, page);
    _workspace->setObjectName(QStringLiteral("measureWorkspace"));
    _workspace->setBurnOptionVisible(false);
    _workspace->hide();
    _workspace->controller()->setOffersEveryDevice(true);
    _workspace->controller()->setDevice(kSavedPhotos);
    connect(_workspace, &MeasureWorkspace::message, this, &PhotoMeasureTools::message);
}

// The panel and the layer were given other parent widgets, which may have deleted them already;
// the QPointers are then null and delete does nothing.
PhotoMeasureTools::~PhotoMeasureTools() {
    delete _workspace;
    delete _measureLayer;
}

void PhotoMeasureTools::setPhoto(const QString& path) {
    // The same path again keeps the shapes drawn so far and does not read the file again.
    if (path == _path)
        return;
    _path = path;
    _overlay->clearShapes();
    _overlay->setTool(MeasureTool::none);
    QImageReader reader(path);
    // Photos are shown turned by their EXIF orientation; so are they measured.
    reader.setAutoTransform(true);
    // QImageReader::size() is the stored size, before the turn: a 4000 x 3000 file with a 90
    // degree turn is shown, and measured, as 3000 x 4000.
    _size = reader.size();
    if (_size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        _size.transpose();
    // For a file whose size Qt's reader cannot tell. If this fails too, the size stays invalid and
    // is passed on as such.
    if (!_size.isValid())
        _size = photoPixelSizeOfFile(path).value_or(QSize());
    _workspace->controller()->setSourceSize(_size);
    _workspace->controller()->setPhotoScale(readPhotoScaleFromFile(path));
    _measureLayer->update();
}

} // namespace ivro
