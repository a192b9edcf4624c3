// The gallery over a folder of 1,000 camera-like 1920×1080 photos: time from
// opening the screen until every visible tile shows its picture, against bare
// TurboJPEG decoding those same tiles at the same scaled size, and against a
// full-size decode + scale; resident memory while scrolling to the last tile and
// back; and the preview page paged through 100 photos with the arrow key held.
// See bench/README.md.

#include "camera_like_frames.h"

#include "core/media/jpeg_scaled_decode.h"
#include "core/media/media_library.h"
#include "features/chrome/chrome_fonts.h"
#include "features/chrome/chrome_frosted_panel.h"
#include "features/gallery/gallery_layout.h"
#include "features/gallery/gallery_page.h"
#include "features/gallery/gallery_screen.h"
#include "features/gallery/gallery_tile_loader.h"
#include "features/gallery/media_grid.h"
#include "features/gallery/media_preview_page.h"
#include "features/gallery/preview_pager.h"
#include "features/gallery/zoomable_photo.h"
#include "features/shell/page_stack.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <turbojpeg.h>

#include <cstdio>
#include <functional>

using namespace ivro;
using namespace ivro::bench;

namespace {

// Photo i holds picture i % 16, so 1,000 files need just 16 encodes: photos 0, 16 and 32 have the
// same bytes.
constexpr int kPhotos = 1000;
constexpr int kDistinctPictures = 16;
constexpr int kRounds = 5;
const QSize kWindow(1280, 720);

// Reads the VmRSS line, which Linux gives in kB: "VmRSS: 204800 kB" returns 200. An unreadable
// file or a missing line returns 0.
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Runs the event loop until `done` holds (checked after every event batch).
bool runUntil(const std::function<bool()>& done, int limitMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    // WaitForMoreEvents blocks until something happens, so this timer wakes the loop about once a
    // millisecond. Without it an idle program would test neither `done` nor the time limit again.
    QTimer tick;
    tick.start(1);
    while (!done()) {
        // The limit is checked between event batches, so one long handler can overrun it. A caller
        // that ignores the result carries on after a timeout as if the condition held.
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Counts the paint events of the widget it filters (the frosted panel).
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets the paint go on to the widget; true would leave the panel undrawn.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The temporary folder is deleted with this object, so it has to outlive the screens and loaders
// that read from it.
struct Library {
    QTemporaryDir dir;
    MediaCapturePaths paths() const {
        MediaCapturePaths::Providers providers;
        // The lambda holds its own copy of the path, so the returned paths do not refer back to
        // this Library.
        providers.baseFolder = [base = dir.path()] { return base; };
        return MediaCapturePaths(providers);
    }
};

void writePhotos(const Library& library) {
    const QString folder = library.paths().rootPath() + "/photos";
    QDir().mkpath(folder);
    std::vector<QByteArray> pictures;
    // Seeds 100 to 115, fixed so that repeated runs ask for the same pictures.
    for (int i = 0; i < kDistinctPictures; ++i)
        pictures.push_back(cameraLikeJpeg(1920, 1080, quint32(100 + i)));
    // Times start a day ago and go up by 10 s, so the photos have distinct times and the last one,
    // 9,990 s later, is still in the past.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < kPhotos; ++i) {
        QFile out(folder + QString("/photo-%1.jpg").arg(i, 4, 10, QChar('0')));
        out.open(QIODevice::WriteOnly);
        out.write(pictures[size_t(i % kDistinctPictures)]);
        // The buffered bytes must reach the file before its time is set; a write at closing would
        // replace that time with the current one.
        out.flush();
        out.setFileTime(base.addSecs(i * 10), QFileDevice::FileModificationTime);
    }
}

GalleryPageDeps depsFor(const Library& library) {
    GalleryPageDeps deps;
    deps.capturePaths = library.paths();
    // No live capture exists here, so the lookup answers null for whichever widget asks.
    deps.liveCaptureOf = [](const QWidget*) { return nullptr; };
    return deps;
}

// A stack on screen with an empty root page, ready for the page under test. benchOpening builds it
// before starting its clock, so showing the window is not part of the measured time.
struct Window {
    std::unique_ptr<PageStack> stack = std::make_unique<PageStack>();
    Window() {
        stack->resize(kWindow);
        stack->push(new QWidget, {.name = "/"});
        stack->show();
    }
};

// Asks the grid about each item, so the result follows the current scroll position and has to be
// fetched again after scrolling.
std::vector<MediaItem> visibleItems(GalleryScreen* screen) {
    std::vector<MediaItem> visible;
    for (const MediaItem& item : screen->grid()->items()) {
        if (screen->grid()->isTileVisible(item.file))
            visible.push_back(item);
    }
    return visible;
}

bool allShown(GalleryScreen* screen) {
    if (screen->isLoading() || !screen->grid()->isVisible())
        return false;
    const auto visible = visibleItems(screen);
    // all_of is true for an empty list, so without the first test a grid that has not laid out its
    // tiles yet would count as finished.
    return !visible.empty() && std::all_of(visible.begin(), visible.end(), [&](const MediaItem& item) {
        return !screen->tileLoader()->picture(item).isNull();
    });
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The peer: read each file and let TurboJPEG decode it at the same DCT scale the
// gallery uses, one after the other on this thread.
double bareScaledDecodeMs(const std::vector<MediaItem>& items, int decodeWidth) {
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> pixels;
    QElapsedTimer clock;
    // The clock covers reading, header parsing and decoding, but not creating or destroying the
    // decompressor.
    clock.start();
    for (const MediaItem& item : items) {
        const QByteArray jpeg = readAll(item.file);
        int w = 0, h = 0, sub = 0, cs = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
        tjDecompressHeader3(handle, data, jpeg.size(), &w, &h, &sub, &cs);
        // The scale is worked out from the photo's real width. A scale of 1/4 turns 1920x1080 into
        // 480x270; TJSCALED rounds up where the division leaves a remainder.
        const JpegScale scale = jpegScaleForWidth(w, decodeWidth);
        const tjscalingfactor factor{scale.num, scale.denom};
        const int sw = TJSCALED(w, factor);
        const int sh = TJSCALED(h, factor);
        // Four bytes per pixel. The buffer is kept between photos, so equal sizes reuse the same
        // memory and allocation hardly enters the time.
        pixels.resize(size_t(sw) * sh * 4);
        // TurboJPEG picks its scaling factor from the width and height passed here. A pitch of 0
        // means rows packed without gaps, which is how the buffer was sized.
        tjDecompress2(handle, data, jpeg.size(), pixels.data(), sw, 0, sh, TJPF_BGRA, 0);
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    tjDestroy(handle);
    return ms;
}

// Full-size decode, then a smooth scale to the tile's decode width.
double fullDecodeAndScaleMs(const std::vector<MediaItem>& items, int decodeWidth) {
    tjhandle handle = tjInitDecompress();
    QElapsedTimer clock;
    clock.start();
    for (const MediaItem& item : items) {
        const QByteArray jpeg = readAll(item.file);
        int w = 0, h = 0, sub = 0, cs = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
        tjDecompressHeader3(handle, data, jpeg.size(), &w, &h, &sub, &cs);
        // RGB32 pixels lie in memory as blue, green, red and a filler byte on little-endian
        // machines, which matches TJPF_BGRA, so the decoder can write straight into the image.
        QImage full(w, h, QImage::Format_RGB32);
        tjDecompress2(handle, data, jpeg.size(), full.bits(), w, int(full.bytesPerLine()), h, TJPF_BGRA, 0);
        // The height follows from the width, so the picture keeps its proportions.
        const QImage small = full.scaledToWidth(decodeWidth, Qt::SmoothTransformation);
        if (small.isNull())
            std::fprintf(stderr, "scale failed\n");
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    tjDestroy(handle);
    return ms;
}

void benchOpening(const Library& library) {
    std::printf("\n== Opening the gallery: 1,000 photos 1920x1080, window %dx%d ==\n", kWindow.width(),
                kWindow.height());
    std::printf("%-6s %5s %5s %9s %10s %10s %6s %10s %6s %8s %5s\n", "round", "tiles", "width", "listed ms",
                "gallery ms", "bare ms", "ratio", "full ms", "ratio", "cpu rat.", "panel");
    std::vector<double> ratios, fullRatios, cpuRatios, gallery, bare, full;
    for (int round = 0; round < kRounds; ++round) {
        Window window;
        QElapsedTimer clock;
        clock.start();
        // Taken before the screen is constructed, as is the clock, so the constructor's work
        // counts as part of opening.
        const double cpuStart = processCpuMs();
        auto* screen = new GalleryScreen(depsFor(library), true);
        // Declared after `window`, so it is destroyed first; Qt then drops it from the panel's
        // filters. Installing it before the push lets it count the panel's first paint.
        PaintCounter panelPaints;
        screen->panel()->installEventFilter(&panelPaints);
        window.stack->push(screen, {.name = "/gallery", .opaque = false});
        runUntil([&] { return !screen->isLoading(); });
        const double listedMs = clock.nsecsElapsed() / 1e6;
        // Ends the whole part, since a round without all its tiles has no time to compare and the
        // medians would mix unlike work.
        if (!runUntil([&] { return allShown(screen); })) {
            std::printf("round %d: tiles did not all show\n", round);
            return;
        }
        // Time and CPU are read before the tiles are collected and the peers run, so neither adds
        // to the gallery's figures.
        const double galleryMs = clock.nsecsElapsed() / 1e6;
        const double galleryCpu = processCpuMs() - cpuStart;
        const auto visible = visibleItems(screen);
        const int decodeWidth =
            galleryTileDecodeWidth(JpegDimensions{1920, 1080}, screen->grid()->metrics().tileWidthPx);
        double cpu = processCpuMs();
        // Both peers decode exactly the tiles the gallery showed, at the width it would choose for
        // a 1920x1080 photo, so the ratios compare equal amounts of picture.
        const double bareMs = bareScaledDecodeMs(visible, decodeWidth);
        const double bareCpu = processCpuMs() - cpu;
        const double fullMs = fullDecodeAndScaleMs(visible, decodeWidth);
        std::printf("%-6d %5zu %5d %9.1f %10.1f %10.1f %6.2f %10.1f %6.2f %8.2f %5d\n", round, visible.size(),
                    decodeWidth, listedMs, galleryMs, bareMs, galleryMs / bareMs, fullMs, galleryMs / fullMs,
                    galleryCpu / bareCpu, panelPaints.paints);
        gallery.push_back(galleryMs);
        bare.push_back(bareMs);
        full.push_back(fullMs);
        // A gallery time of 90 ms against 60 ms bare gives 1.50, just within the aim.
        ratios.push_back(galleryMs / bareMs);
        fullRatios.push_back(galleryMs / fullMs);
        cpuRatios.push_back(galleryCpu / bareCpu);
    }
    // The ratios are medians of the per-round ratios, so they can differ from the quotient of the
    // two median times printed beside them.
    std::printf(
        "median: gallery %.1f ms, bare scaled decode %.1f ms (ratio %.2f, aim <= 1.5), full decode + scale "
        "%.1f ms (ratio %.2f); process CPU over the bare decode's %.2f\n",
        median(gallery), median(bare), median(ratios), median(full), median(fullRatios), median(cpuRatios));
}

void benchScrolling(const Library& library) {
    std::printf("\n== Scrolling from the first tile to the last and back ==\n");
    // Measured before the window exists, as a baseline for what the gallery adds.
    const double before = residentMb();
    Window window;
    auto* screen = new GalleryScreen(depsFor(library), true);
    window.stack->push(screen, {.name = "/gallery", .opaque = false});
    runUntil([&] { return allShown(screen); });
    std::printf("resident after opening: %.0f MB (before the window: %.0f MB)\n", residentMb(), before);
    QScrollBar* bar = screen->grid()->view()->verticalScrollBar();
    for (int pass = 1; pass <= 3; ++pass) {
        QElapsedTimer clock;
        clock.start();
        double peak = 0;
        // Passes 1 and 3 go down and pass 2 goes up, so the third shows what a second trip over
        // the same photos costs.
        const bool down = pass % 2 == 1;
        // Moves one page at a time and waits for the tiles at each stop. With a maximum of 2500
        // and a page of 600, going down stops at 0, 600 and so on to 2400; the last 100 are left
        // to the step after the loop.
        for (int value = down ? 0 : bar->maximum(); down ? value <= bar->maximum() : value >= 0;
             value += (down ? 1 : -1) * bar->pageStep()) {
            bar->setValue(value);
            runUntil([&] { return allShown(screen); });
            peak = std::max(peak, residentMb());
        }
        bar->setValue(down ? bar->maximum() : 0);
        runUntil([&] { return allShown(screen); });
        // The decode count runs on from the opening through all passes; subtract the previous
        // line's number to get the decodes of one pass.
        std::printf(
            "pass %d (%s): %.0f ms, resident %.0f MB (peak %.0f MB), tile cache %.0f MB, decodes so far %d\n",
            pass, down ? "down" : "up", clock.nsecsElapsed() / 1e6, residentMb(),
            std::max(peak, residentMb()), screen->tileLoader()->cachedBytes() / 1048576.0,
            screen->tileLoader()->decodesStarted());
    }
}

void benchPaging(const Library& library) {
    std::printf("\n== Preview: the right arrow held through 100 photos (repeat every 33 ms, frames every "
                "16.7 ms) ==\n");
    auto items = [&] {
        MediaLibrary media(library.paths());
        std::vector<MediaItem> all;
        bool done = false;
        // The coroutine reaches `media`, `all` and `done` through this closure, so the closure is
        // a named variable that outlives the wait below and not a temporary.
        auto task = [&]() -> QCoro::Task<> {
            all = co_await media.list(MediaKind::photo);
            done = true;
        };
        auto running = task();
        runUntil([&] { return done; });
        // Relies on the library holding at least 100 photos; a shorter list would be filled up
        // with empty items.
        all.resize(100);
        return all;
    }();
    Window window;
    auto* page = new MediaPreviewPage(items, 0, MediaLibrary(library.paths()), depsFor(library));
    window.stack->push(page, {.name = "/preview"});
    page->setFocus();
    // The first photo must be loaded before the clock starts, so the run measures paging and not
    // the opening of the page.
    runUntil([&] {
        auto* photo = qobject_cast<ZoomablePhoto*>(page->currentPageWidget());
        return photo && photo->hasPicture();
    });

    int frames = 0;
    QStringList blank;
    QTimer frame;
    frame.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frame, &QTimer::timeout, [&] {
        ++frames;
        // repaint() draws at once, unlike update(), so one timer tick is one full frame.
        window.stack->repaint();
        PreviewPager* pager = page->pager();
        // Covers the pages in view during a turn: at position 3.4 pages 3 and 4 are checked, at
        // exactly 3 just page 3. An entry is added per empty page, with the position it was seen
        // at.
        for (int i = int(std::floor(pager->position())); i <= int(std::ceil(pager->position())); ++i) {
            auto* photo = qobject_cast<ZoomablePhoto*>(pager->pageWidget(i));
            if (photo && !photo->hasPicture())
                blank << QString("frame %1 (page %2 at %3)")
                             .arg(frames)
                             .arg(i)
                             .arg(pager->position(), 0, 'f', 2);
        }
    });
    QTimer key;
    key.setTimerType(Qt::PreciseTimer);
    QObject::connect(&key, &QTimer::timeout, [&] {
        // The final `true` marks the press as an auto-repeat, as a held key produces. It goes
        // straight to the page, so keyboard focus plays no part.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(page, &press);
    });
    QElapsedTimer clock;
    clock.start();
    frame.start(16);
    key.start(33);
    // Index 99 is the last of the 100 photos, and the turn to it must have ended as well. At 33 ms
    // a press, 99 turns take at least about 3.3 s if each press turns one page.
    runUntil([&] { return page->index() == 99 && !page->pager()->isTurning(); }, 120000);
    key.stop();
    frame.stop();
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf(
        "reached photo 100 in %.2f s (%.1f pages/s), %d frames, %lld frames with a page showing no picture\n",
        seconds, 99 / seconds, frames, qlonglong(blank.size()));
    for (const QString& line : blank)
        std::printf("  %s\n", qPrintable(line));
}

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen in QApplication's constructor, so this has to come before it.
    // A value already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    loadChromeFonts();
    std::printf("load average at start: %.2f\n", loadAverage());
    Library library;
    QElapsedTimer clock;
    clock.start();
    // The photos are written once, outside the timed parts, and shared by them.
    writePhotos(library);
    std::printf("wrote %d photos in %.1f s\n", kPhotos, clock.elapsed() / 1000.0);
    // Parts by name ("open", "scroll", "page"); all without arguments.
    const QStringList parts = app.arguments().mid(1);
    const auto wanted = [&](const char* part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };
    if (wanted("open"))
        benchOpening(library);
    if (wanted("scroll"))
        benchScrolling(library);
    if (wanted("page"))
        benchPaging(library);
    std::printf("\nload average at end: %.2f\n", loadAverage());
    return 0;
}
