/*
 * Completes a saved photo with what was measured when it was taken. finishPhotoSync does the work,
 * and the other two entry points lead to it. It reads the file into memory, passes the bytes
 * through burning, scale and facts in turn, rewrites the photo at most once and then writes the
 * CSV. A step that fails adds a sentence and the later ones still run; only an unreadable photo
 * ends the work early.
 */
#include "features/measure/measured_photo.h"

#include "core/media/photo_format.h"
#include "core/media/photo_metadata.h"
#include "core/support/atomic_file.h"
#include "core/support/background_job.h"
#include "core/support/errors.h"
#include "features/measure/burned_overlay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ivro {

QString measurementsPathFor(const QString& photoPath) {
    const QFileInfo info(photoPath);
    // Only the last suffix is replaced: "a.b.jpg" becomes "a.b.csv".
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".csv"));
}

QStringList finishMeasuredPhotoSync(const QString& photoPath, const PhotoMeasurement& m) {
    return finishPhotoSync(photoPath, m, std::nullopt);
}

QStringList finishPhotoSync(const QString& photoPath, const PhotoMeasurement& m,
                            std::optional<PhotoFacts> facts) {
    QStringList problems;
    // Facts have to be written even when nothing was measured, so they alone are reason enough to
    // go on.
    if (m.leavesPhotoAlone() && !facts)
        return problems;
    QFile file(photoPath);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("The photo could not be read: %1").arg(file.errorString())};
    const QByteArray saved = file.readAll();
    file.close();

    QByteArray bytes = saved;
    // Burning comes before the metadata steps, so the scale and facts are stamped into the final
    // picture. If it throws, bytes still holds the photo as read.
    if (m.burn && !m.scene.isEmpty()) {
        try {
            bytes = burnMeasureSceneSync(bytes, m.scene, m.liveSource, m.bakedWith);
        } catch (const IvroError& error) {
            problems
                << QStringLiteral("The overlays could not be drawn into the photo: %1").arg(error.text());
        }
    }
    if (m.calibration) {
        const std::optional<QSize> size = photoPixelSize(bytes);
        // The saved photo keeps the part of the picture the view showed, at its
        // own resolution: its pixel is the live pixel divided by the photo
        // pixels one live pixel became.
        const double photoPixelsPerLivePixel =
            size ? MeasureViewMapping{bakedPhotoTransform(m.liveSource, *size, m.bakedWith), m.liveSource}
                       .surfacePixelsPerSourcePixel()
                 : 0.0;
        // With 0.5 µm per live pixel and 2 photo pixels for each live one, a photo pixel is 0.25
        // µm. When the size is unknown the divisor is 0, and the result is not used, as both uses
        // below require a positive ratio.
        const PhotoScale scale{m.calibration->micrometresPerPixel / photoPixelsPerLivePixel,
                               m.calibration->name};
        // Stamps the scale directly only when there are no facts; otherwise it travels inside them
        // and is written by the facts step.
        const auto stamped =
            photoPixelsPerLivePixel > 0 && !facts ? withPhotoScale(bytes, scale) : std::nullopt;
        if (stamped)
            bytes = *stamped;
        else if (photoPixelsPerLivePixel > 0 && facts)
            facts->scale = scale;
        else
            problems << QStringLiteral("The photo's scale could not be written.");
    }
    if (facts) {
        if (const auto stamped = withPhotoFacts(bytes, *facts))
            bytes = *stamped;
        else
            problems << (facts->scale ? QStringLiteral("The photo's scale could not be written.")
                                      : QStringLiteral("The photo's details could not be written."));
    }
    // A photo whose bytes did not change is not written again.
    if (bytes != saved)
        if (const auto error = writeFileAtomically(photoPath, bytes))
            problems << QStringLiteral("The photo could not be rewritten: %1").arg(*error);
    // Does not depend on burning or on the photo's rewrite having succeeded.
    if (!m.scene.shapes.isEmpty())
        if (const auto error = writeFileAtomically(measurementsPathFor(photoPath),
                                                   measurementsAsCsv(m.scene.shapes, m.scene.scale).toUtf8()))
            problems << QStringLiteral("The measurements could not be saved: %1").arg(*error);
    return problems;
}

// Parameters are taken by value and moved into the job, so it does not rely on the caller's
// objects staying alive.
QCoro::Task<QStringList> finishPhoto(QString photoPath, PhotoMeasurement measurement, PhotoFacts facts) {
    return runInBackground(
        [photoPath = std::move(photoPath), measurement = std::move(measurement), facts = std::move(facts)] {
            return finishPhotoSync(photoPath, measurement, facts);
        });
}

} // namespace ivro
