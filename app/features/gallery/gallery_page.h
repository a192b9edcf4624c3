#pragma once

#include "core/media_capture_paths.h"
#include "core/platform/file_reveal.h"
#include "core/platform/video_player.h"

#include <functional>
#include <memory>

class QWidget;

namespace ivro {

class LiveCaptureLink;

// What the gallery and its preview page need from the application. Members left
// empty get the platform's default (see withDefaults).
struct GalleryPageDeps {
    // The capture folders; each screen lists them through its own MediaLibrary.
    MediaCapturePaths capturePaths;
    // Shows a saved file in the file manager.
    std::shared_ptr<FileReveal> fileReveal;
    // Makes the player of the preview page's current video.
    VideoPlayerFactory videoPlayers;
    // The shell's controller a preview page registers with (the capture bar hides
    // while one is open); none outside a shell.
    std::function<LiveCaptureLink*(const QWidget* page)> liveCaptureOf;
    // Where calibrations are kept for measuring photos; the user's
    // configuration folder when empty.
    std::function<QString()> configFolder;
    // Told each time the user picks a tab (true: photos), so the next gallery can
    // open where this one was left; nothing when empty.
    std::function<void(bool photosTab)> tabChosen;
    // Opens a folder in the file manager (the gallery's "Open captures folder").
    std::function<void(const QString& folder)> openFolder;

    // A copy with every empty member set to the platform's default.
    GalleryPageDeps withDefaults() const;
};

// The gallery page the shell pushes: a GalleryScreen on its photos tab, or on its
// videos tab when `initialPhotosTab` is false.
QWidget* createGalleryPage(const GalleryPageDeps& deps, bool initialPhotosTab, QWidget* parent = nullptr);

} // namespace ivro
