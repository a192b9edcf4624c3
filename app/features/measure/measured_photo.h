#pragma once

#include "core/measure/measure_calibration.h"
#include "core/media/live_view_transform_snapshot.h"
#include "core/media/photo_metadata.h"
#include "features/measure/measure_scene.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace ivro {

// What the live page measured when a photo was taken.
struct PhotoMeasurement {
    MeasureScene scene;
    QSize liveSource;
    // The calibration in force, for the live picture's pixels.
    std::optional<MeasureCalibration> calibration;
    // "Burn overlays into photos": scale bar, reticle and shapes drawn into the JPEG.
    bool burn = false;
    // How the photo was baked (none: saved as it came).
    std::optional<LiveViewTransformSnapshot> bakedWith;

    // Nothing to add: the photo stays exactly as saved.
    bool leavesPhotoAlone() const {
        return !calibration && scene.shapes.isEmpty() && !(burn && !scene.isEmpty());
    }
};

// "photo.jpg" → "photo.csv".
QString measurementsPathFor(const QString& photoPath);

// Adds to a saved photo what was measured when it was taken: the overlays
// drawn into it when burning is on, the calibration's scale in its metadata
// (scaled to the photo's own pixels), both written back atomically; and the
// measurements as a CSV beside it when there are shapes. What could not be done
// comes back as sentences (empty when everything was); a photo that cannot be
// read or rewritten is left as it was. Blocking; any thread.
QStringList finishMeasuredPhotoSync(const QString& photoPath, const PhotoMeasurement& measurement);

// The same, and the photo's facts written into it too (the scale among them),
// with the same single rewrite. Without facts it is finishMeasuredPhotoSync.
QStringList finishPhotoSync(const QString& photoPath, const PhotoMeasurement& measurement,
                            std::optional<PhotoFacts> facts);
// finishPhotoSync on a pool thread (the job gets its own copies).
QCoro::Task<QStringList> finishPhoto(QString photoPath, PhotoMeasurement measurement, PhotoFacts facts);

} // namespace ivro
