/*
 * Builds the folder tree and file names for captures and writes video thumbnails into it. Paths
 * start at rootPath(), which joins the base folder with cleaned company and product names;
 * directory() adds a sub-folder and creates it on request. newCaptureFile() and
 * writeVideoThumbnail() both go through directory() first, then reserve a time-stamped name or
 * write a reduced JPEG named after the video. The providers are the one piece of shared state,
 * filled in by the constructor and only read afterwards. Failures surface as IvroError.
 */
#include "core/media_capture_paths.h"

#include "core/media/rgba_pixel_map.h"
#include "core/media/turbo_jpeg.h"
#include "core/support/atomic_file.h"
#include "core/support/background_job.h"
#include "core/support/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <memory>

namespace ivro {

namespace {

constexpr int kThumbnailWidth = 640;
constexpr int kThumbnailQuality = 80;
constexpr int kMaxFolderNameLength = 255;
// Longer paths do not work everywhere on Windows; such a root is left to fail later.
constexpr int kMaxCreatablePathLength = 261;

QString defaultBaseFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString defaultExecutableBaseName() {
    // Qt can tell the program's path only while an application object exists; without one the name
    // is empty and rootPath() leaves the product level out.
    if (!QCoreApplication::instance())
        return {};
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// Pads to two digits with a zero, so 7 gives "07"; a longer number is not cut.
QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

void makeFolder(const QString& path) {
    if (QFileInfo(path).isDir())
        return;
    if (!QDir().mkpath(path))
        throw IvroError(QStringLiteral("Could not create folder %1").arg(QDir::toNativeSeparators(path)));
}

} // namespace

MediaCapturePaths::MediaCapturePaths() : MediaCapturePaths(Providers{}) {}

// Fills each provider left empty, so the other methods can call them without checking.
MediaCapturePaths::MediaCapturePaths(Providers providers) : _providers(std::move(providers)) {
    if (!_providers.baseFolder)
        _providers.baseFolder = &defaultBaseFolder;
    if (!_providers.executableBaseName)
        _providers.executableBaseName = &defaultExecutableBaseName;
    if (!_providers.clock)
        _providers.clock = &Clock::system();
}

// Forbidden characters are replaced before the end is trimmed: "a:b. " becomes "a_b. " and then
// "a_b". A name of only dots and spaces comes out empty, which rootPath() treats as no folder
// level.
QString MediaCapturePaths::cleanFolderName(const QString& name) {
    static const QString kForbidden = QStringLiteral("<>:\"/\\|?*");
    QString cleaned = name;
    for (QChar& c : cleaned) {
        if (kForbidden.contains(c))
            c = QLatin1Char('_');
    }
    while (!cleaned.isEmpty() && (cleaned.back().isSpace() || cleaned.back() == QLatin1Char('.')))
        cleaned.chop(1);
    return cleaned.left(kMaxFolderNameLength);
}

QString MediaCapturePaths::rootPath() const {
    const QString base = _providers.baseFolder();
    if (base.isEmpty())
        throw IvroError(QStringLiteral("Unable to get application cache directory"));
    QString root = QDir::cleanPath(base);
    const QString company = cleanFolderName(_providers.companyName);
    QString product = cleanFolderName(_providers.productName);
    if (product.isEmpty())
        product = cleanFolderName(_providers.executableBaseName());
    if (!company.isEmpty())
        root += QLatin1Char('/') + company;
    if (!product.isEmpty())
        root += QLatin1Char('/') + product;
    return root;
}

QCoro::Task<QString> MediaCapturePaths::directory(QString name, bool create) const {
    const QString root = rootPath();
    // A root of up to 260 characters is created in a step of its own, so a failure there names the
    // root rather than the sub-folder.
    if (create && root.size() < kMaxCreatablePathLength)
        makeFolder(root);
    const QString folder = root + QLatin1Char('/') + name;
    if (create)
        makeFolder(folder);
    co_return folder;
}

QString MediaCapturePaths::timestampOf(const QDateTime& localTime) {
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    return QString::number(date.year()) + twoDigits(date.month()) + twoDigits(date.day()) + QLatin1Char('-') +
           twoDigits(time.hour()) + twoDigits(time.minute()) + twoDigits(time.second());
}

QString MediaCapturePaths::timestamp() const {
    const auto sinceEpoch = _providers.clock->now().time_since_epoch();
    // The cast drops fractions of a millisecond; the name itself is only as fine as a second.
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    return timestampOf(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime));
}

QCoro::Task<QString> MediaCapturePaths::newCaptureFile(QString folderName, QString extension) const {
    const QString stem = timestamp();
    // The providers are read before the first suspension; after it the coroutine uses only its own
    // locals and parameters.
    auto folderTask = directory(folderName);
    const QString folder = co_await std::move(folderTask);
    // The name is taken by creating the file, never just checked: two captures of
    // one second that overlap (a photo while another is still baking) cannot
    // both pick it.
    for (int n = 1;; ++n) {
        const QString path = folder + QLatin1Char('/') + stem +
                             (n == 1 ? QString() : QLatin1Char('_') + QString::number(n)) + extension;
        QFile file(path);
        // NewOnly makes the open fail when the file exists, so check and creation are one step.
        // The handle closes on return and leaves the empty file as the reservation.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            co_return path;
        // A failed open with the file present means the name is taken, so the next number is
        // tried. With no file there, the cause is something else, such as a missing folder, and
        // trying further numbers would never end.
        if (!file.exists())
            throw IvroError(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
    }
}

// Only the last extension is dropped, so "20250307-091502_2.mp4" gives "20250307-091502_2.jpg" and
// videos of the same second keep separate thumbnails.
QString MediaCapturePaths::videoThumbnailName(const QString& videoPath) {
    return QFileInfo(videoPath).completeBaseName() + QStringLiteral(".jpg");
}

QByteArray MediaCapturePaths::jpegBytesForVideoThumbnail(const QByteArray& jpegBytes) {
    try {
        const turbo::Header header = turbo::readHeader(jpegBytes);
        if (header.width <= kThumbnailWidth)
            return jpegBytes;
        // One quint32 holds one RGBA pixel, hence the row stride of width * 4 bytes below.
        std::unique_ptr<quint32[]> pixels(new quint32[size_t(header.width) * size_t(header.height)]);
        turbo::decodeInto(jpegBytes, reinterpret_cast<uchar*>(pixels.get()), header.width, header.width * 4,
                          header.height, turbo::PixelFormat::Rgba);
        const int width = kThumbnailWidth;
        // Keeps the aspect ratio: 1920x1080 gives 640x360. The lower bound of 1 matters for
        // extremely wide images, where 4000x2 would round to a height of 0.
        const int height =
            std::max(1, int(std::round(double(header.height) * kThumbnailWidth / header.width)));
        const PixelMap map = PixelMap::build(width, height, header.width, [&](int u, int v) {
            // Samples the source at the centre of each target pixel. From 1920 to 640 wide, u = 0
            // reads column 1 and u = 639 reads column 1918, so the index stays inside the source.
            // The products are 64-bit to keep them from overflowing int.
            return std::pair{int((qint64(2 * u + 1) * header.width) / (2 * width)),
                             int((qint64(2 * v + 1) * header.height) / (2 * height))};
        });
        std::unique_ptr<quint32[]> small(new quint32[size_t(width) * size_t(height)]);
        gatherPixels(pixels.get(), map, small.get(), width);
        return turbo::encode(reinterpret_cast<const uchar*>(small.get()), width, width * 4, height,
                             turbo::PixelFormat::Rgba, {kThumbnailQuality, turbo::Subsampling::S420, false});
    } catch (const IvroError&) {
        // A first frame we cannot read is still worth keeping as it came.
        return jpegBytes;
    }
}

QCoro::Task<QString> MediaCapturePaths::writeVideoThumbnail(QByteArray jpegBytes, QString videoPath) const {
    auto folderTask = directory(QString::fromLatin1(kThumbnails));
    const QString folder = co_await std::move(folderTask);
    const QString file = folder + QLatin1Char('/') + videoThumbnailName(videoPath);
    // Decoding and scaling happen here on the calling thread; only the file write moves to the
    // pool.
    const QByteArray bytes = jpegBytesForVideoThumbnail(jpegBytes);
    // Only locals from here on: the write (and its sync to disk) runs on the pool.
    auto write = runInBackground([file, bytes]() -> QString {
        if (const std::optional<QString> failure = writeFileAtomically(file, bytes))
            throw IvroError(
                QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(file), *failure));
        return file;
    });
    // A write failure thrown inside the job reaches the caller through this await.
    co_return co_await std::move(write);
}

} // namespace ivro
