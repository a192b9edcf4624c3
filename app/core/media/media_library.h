#pragma once

#include "core/media_capture_paths.h"

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace ivro {

enum class MediaKind { photo, video };

// One saved photo or video. `modified` is the file's last change, local time.
struct MediaItem {
    QString file;
    MediaKind kind = MediaKind::photo;
    QDateTime modified;

    // The file's name with its extension.
    QString name() const;

    bool operator==(const MediaItem&) const = default;
};

// The read side of the capture folders: there is no index, the folders are the
// library and are read afresh on every call. Copyable; UI thread. Coroutines copy
// what they need before they first suspend, so the library may go meanwhile.
class MediaLibrary {
public:
    // (folder name, create) → folder path; MediaCapturePaths::directory.
    using DirectoryFor = std::function<QCoro::Task<QString>(QString name, bool create)>;

    explicit MediaLibrary(DirectoryFor directoryFor);
    explicit MediaLibrary(MediaCapturePaths paths);

    // Every item of `kind`, newest first: the plain files (not links, not folders)
    // of the kind's folder whose extension, lower-cased, is the kind's. The folders
    // are created when missing. Fails (IvroError) when the folder cannot be made or
    // read, or a file's time cannot be read.
    QCoro::Task<std::vector<MediaItem>> list(MediaKind kind) const;

    // The picture that stands for the item: a photo itself; a video's JPEG in
    // "thumbnails" when it exists. Never creates folders.
    QCoro::Task<std::optional<QString>> thumbnailFile(MediaItem item) const;

    // Deletes the item's file and, for a video, its thumbnail. A file that has
    // already gone is not an error; one that cannot be deleted is (IvroError).
    QCoro::Task<> deleteItem(MediaItem item) const;

    static QString folderName(MediaKind kind);
    // Lower-case extensions with their dot.
    static QStringList extensions(MediaKind kind);

private:
    DirectoryFor _directoryFor;
};

} // namespace ivro
