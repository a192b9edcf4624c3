#pragma once

#include "features/measure/measure_layer.h"
#include "features/measure/measure_workspace.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace ivro {

class Clipboard;

// Measuring a saved photo: the overlay over the element that shows it and the
// side panel. The photo's own pixels are the source pixels (its full size, read
// from the file, whatever size it is shown at); the scale comes from the
// photo's metadata, or from any calibration the user picks; without either
// the photo measures in pixels. UI thread.
class PhotoMeasureTools : public QObject {
    Q_OBJECT
public:
    // `shown` is where the element draws the photo now (zoomed and panned).
    PhotoMeasureTools(QWidget* photoView, std::function<QRectF()> shown, CalibrationStore* store,
                      Clipboard* clipboard, QWidget* page);
    // The overlay's layer and the panel go with it.
    ~PhotoMeasureTools() override;

    // Another photo: its shapes start empty and its scale is read from it.
    void setPhoto(const QString& path);
    QString photo() const { return _path; }
    QSize photoSize() const { return _size; }

    MeasureOverlay* overlay() const { return _overlay; }
    MeasureLayer* measureLayer() const { return _measureLayer; }
    MeasureWorkspace* workspace() const { return _workspace; }

signals:
    void message(const QString& text);

private:
    QPointer<QWidget> _photoView;
    std::function<QRectF()> _shown;
    MeasureOverlay* _overlay;
    QPointer<MeasureLayer> _measureLayer;
    QPointer<MeasureWorkspace> _workspace;
    QString _path;
    QSize _size;
};

} // namespace ivro
