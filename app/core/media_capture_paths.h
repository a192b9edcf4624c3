#pragma once

#include "core/support/clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace ivro {

// Where captured photos, videos and video thumbnails live, and what they are called.
// Stateless apart from its providers: every call reads the clock and the disk afresh.
// Copyable; UI thread. Coroutines copy what they need before they first suspend, so
// the object may go away while one of them is in flight.
class MediaCapturePaths {
public:
    static constexpr const char* kPhotos = "photos";
    static constexpr const char* kVideos = "videos";
    static constexpr const char* kThumbnails = "thumbnails";

    struct Providers {
        // The per-user folder the capture root goes under; empty when the platform
        // has none. Defaults to the local application-data folder on Windows and the
        // XDG data home on Linux: captures are the user's data, not a cache.
        std::function<QString()> baseFolder;
        // From the program's version information.
        QString companyName = QStringLiteral("Vek");
        QString productName = QStringLiteral("Ivro-View");
        // Stands in for an empty product name. Defaults to the program file's base name.
        std::function<QString()> executableBaseName;
        // Local wall-clock time for the time-stamp names.
        const Clock* clock = &Clock::system();
    };

    MediaCapturePaths();
    explicit MediaCapturePaths(Providers providers);

    // Root joined with the sub-folder; with `create` the root and the sub-folder are
    // made (with parents) when missing. Fails (IvroError) without a base folder
    // ("Unable to get application cache directory") or when a folder cannot be made.
    QCoro::Task<QString> directory(QString name, bool create = true) const;

    // The capture root; throws like directory().
    QString rootPath() const;

    // Local time now as yyyyMMdd-HHmmss, e.g. 20250307-091502.
    QString timestamp() const;
    static QString timestampOf(const QDateTime& localTime);

    // A new, empty file in `folderName` for a capture: the time stamp plus
    // `extension` (".jpg"), or, when a capture of this second already holds that
    // name, the time stamp with "_2", "_3", … before the extension. Creating it
    // reserves the name; the caller writes over it, or removes it when the capture
    // fails. Fails (IvroError) when the file cannot be created.
    QCoro::Task<QString> newCaptureFile(QString folderName, QString extension) const;

    // "…/videos/20250307-091502.mp4" → "20250307-091502.jpg".
    static QString videoThumbnailName(const QString& videoPath);

    // JPEG of at most 640 pixels width (nearest-neighbour, quality 80); the input
    // itself when it is already narrow enough or does not decode. Calling thread.
    static QByteArray jpegBytesForVideoThumbnail(const QByteArray& jpegBytes);

    // Writes the thumbnail of `videoPath` into "thumbnails", replacing any old one,
    // flushed to disk before it completes. Gives the thumbnail's path; fails
    // (IvroError) when the folder or the file cannot be written.
    QCoro::Task<QString> writeVideoThumbnail(QByteArray jpegBytes, QString videoPath) const;

    // A company or product name made safe as one folder name: each of < > : " / \ | ? *
    // becomes "_", trailing white space and dots go, at most 255 characters.
    static QString cleanFolderName(const QString& name);

private:
    Providers _providers;
};

} // namespace ivro
