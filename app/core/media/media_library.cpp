/*
 * Finds, lists and deletes saved photos and videos straight from their folders, with no index in
 * between. Where a folder is needed, a coroutine asks _directoryFor for its path and then does the
 * file work in one synchronous step. Deleting builds on the thumbnail lookup. Folders that cannot
 * be read and files that cannot be deleted end in IvroError, while a missing thumbnail is just an
 * empty optional.
 */
#include "core/media/media_library.h"

#include "core/support/tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace ivro {

namespace {

QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The folder's plain files of one kind, read in one synchronous step.
std::vector<MediaItem> listFolder(const QString& folder, MediaKind kind) {
    const QFileInfo folderInfo(folder);
    // A folder that does not exist holds no items; one that is there but cannot be read is an
    // error.
    if (!folderInfo.exists())
        return {};
    QDir dir(folder);
    // QDir lists an unreadable folder as empty; that must not pass for "no media".
    if (!folderInfo.isDir() || !dir.isReadable())
        throw IvroError(QStringLiteral("Could not read folder %1").arg(nativePath(folder)));

    const QStringList wanted = MediaLibrary::extensions(kind);
    // Hidden files count too, so ".trip.jpg" is listed as a photo. Sorting is left to the order by
    // time below.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::NoSort);
    std::vector<MediaItem> items;
    items.reserve(size_t(entries.size()));
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        // A name that only starts with a dot (".jpg") has no extension.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // "A.B.JPG" gives ".jpg" and passes for photos; "README" has no dot (-1) and is skipped.
        if (dot <= 0 || !wanted.contains(name.mid(dot).toLower()))
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid())
            throw IvroError(
                QStringLiteral("Could not read the time of %1").arg(nativePath(entry.absoluteFilePath())));
        items.push_back({entry.absoluteFilePath(), kind, modified});
    }
    // Items with equal times come in no fixed order, since std::sort is not stable.
    std::sort(items.begin(), items.end(),
              [](const MediaItem& a, const MediaItem& b) { return a.modified > b.modified; });
    return items;
}

// Deletes `path` unless it has gone already.
void removeFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return;
    // The second exists() covers a file that something else removed meanwhile: remove() fails, yet
    // the file is gone as wanted.
    if (!file.remove() && file.exists())
        throw IvroError(QStringLiteral("Could not delete %1: %2").arg(nativePath(path), file.errorString()));
}

} // namespace

QString MediaItem::name() const {
    return QFileInfo(file).fileName();
}

MediaLibrary::MediaLibrary(DirectoryFor directoryFor) : _directoryFor(std::move(directoryFor)) {}

MediaLibrary::MediaLibrary(MediaCapturePaths paths)
    : _directoryFor([paths](QString name, bool create) { return paths.directory(std::move(name), create); }) {
}

QString MediaLibrary::folderName(MediaKind kind) {
    return QString::fromLatin1(kind == MediaKind::photo ? MediaCapturePaths::kPhotos
                                                        : MediaCapturePaths::kVideos);
}

QStringList MediaLibrary::extensions(MediaKind kind) {
    if (kind == MediaKind::photo)
        return {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                QStringLiteral(".tif"), QStringLiteral(".tiff")};
    return {QStringLiteral(".mp4")};
}

QCoro::Task<std::vector<MediaItem>> MediaLibrary::list(MediaKind kind) const {
    // The copy lives in the coroutine's frame, so the closure outlasts the suspended task it
    // returned, even when the library is destroyed.
    const DirectoryFor directoryFor = _directoryFor;
    auto folderTask = directoryFor(folderName(kind), true);
    const QString folder = co_await std::move(folderTask);
    co_return listFolder(folder, kind);
}

QCoro::Task<std::optional<QString>> MediaLibrary::thumbnailFile(MediaItem item) const {
    if (item.kind == MediaKind::photo)
        co_return item.file;
    const DirectoryFor directoryFor = _directoryFor;
    auto folderTask = directoryFor(QString::fromLatin1(MediaCapturePaths::kThumbnails), false);
    const QString folder = co_await std::move(folderTask);
    if (!QFileInfo(folder).isDir())
        co_return std::nullopt;
    const QString candidate = QDir(folder).filePath(MediaCapturePaths::videoThumbnailName(item.file));
    if (!QFileInfo::exists(candidate))
        co_return std::nullopt;
    co_return candidate;
}

QCoro::Task<> MediaLibrary::deleteItem(MediaItem item) const {
    // The thumbnail is looked up first: it is found by the video's name.
    auto thumbnailTask = thumbnailFile(item);
    const std::optional<QString> thumbnail = co_await std::move(thumbnailTask);
    // The item's own file goes first: if that throws, a video still has its thumbnail.
    removeFile(item.file);
    // For a photo the lookup returned the photo itself, which is already deleted here.
    if (item.kind == MediaKind::video && thumbnail)
        removeFile(*thumbnail);
}

} // namespace ivro
