/*
 * Decodes gallery tiles off to the side and keeps them in a cache limited by bytes. picture
 * answers at once, with the cached image or a null one, and queues what is missing; _pump starts
 * queued loads up to the limit, and _load stores the result and emits tileChanged, so that the
 * tile is drawn again and finds its picture. A generation number, raised when the tile width
 * changes, tells current loads from outdated ones.
 */
#include "features/gallery/gallery_tile_loader.h"

#include "core/media/jpeg_scaled_decode.h"
#include "core/support/background_job.h"
#include "core/support/tasks.h"
#include "features/gallery/gallery_layout.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace ivro {

namespace {
struct TileDecode {
    QImage image;
    std::optional<JpegDimensions> size;
};
} // namespace

GalleryTileLoader::GalleryTileLoader(MediaLibrary library, QObject* parent)
    : GalleryTileLoader(std::move(library), Options{}, parent) {}

GalleryTileLoader::GalleryTileLoader(MediaLibrary library, Options options, QObject* parent)
    : QObject(parent), _library(std::move(library)), _options(options) {
    // Zero or less means as many loads as the global pool has threads, but at least 2, even on a
    // single core.
    if (_options.maxInFlight <= 0)
        _options.maxInFlight = std::max(2, QThreadPool::globalInstance()->maxThreadCount());
    _cache.setMaxCost(std::max<qint64>(1, _options.cacheBytes));
}

GalleryTileLoader::~GalleryTileLoader() = default;

void GalleryTileLoader::setTileWidthPx(double tileWidthPx) {
    // qFuzzyCompare does not work against 0, hence the 1 added to both sides.
    if (qFuzzyCompare(tileWidthPx + 1, _tileWidthPx + 1))
        return;
    _tileWidthPx = tileWidthPx;
    // _inFlight is not reset: loads of the old width still hold their slots and give them back
    // when they end.
    ++_generation;
    // What was asked for the old width is of no use any more; decodes that run
    // still finish but are dropped. Tiles ask again when they are drawn.
    _queue.clear();
    _pending.clear();
}

void GalleryTileLoader::setIsWanted(std::function<bool(const QString&)> isWanted) {
    _isWanted = std::move(isWanted);
}

QString GalleryTileLoader::_cacheKey(const QString& file) const {
    // Widths are told apart in sixteenths of a pixel: 100.02 gives 1600 and 100.05 gives 1601.
    // Pictures of an earlier width stay cached under their own key and are found if that width
    // returns.
    return file + QLatin1Char('\n') + QString::number(qRound(_tileWidthPx * 16));
}

QImage GalleryTileLoader::picture(const MediaItem& item) {
    // A file whose load failed is not tried again, at this or another width.
    if (_noPicture.contains(item.file))
        return {};
    if (const QImage* image = _cache.object(_cacheKey(item.file)))
        return *image;
    if (_pending.contains(item.file)) {
        // Drawn again while queued: it is among the newest wishes again.
        auto it = std::find_if(_queue.begin(), _queue.end(),
                               [&](const MediaItem& queued) { return queued.file == item.file; });
        if (it != _queue.end() && it != _queue.begin()) {
            MediaItem moved = *it;
            _queue.erase(it);
            _queue.push_front(std::move(moved));
        }
        return {};
    }
    _pending.insert(item.file);
    // Newest first, so the tiles drawn last are decoded before older requests.
    _queue.push_front(item);
    // Tiles ask while they are being painted: the work starts after that.
    _schedulePump();
    return {};
}

void GalleryTileLoader::_schedulePump() {
    if (_pumpScheduled)
        return;
    _pumpScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _pumpScheduled = false;
            _pump();
        },
        Qt::QueuedConnection);
}

void GalleryTileLoader::_pump() {
    while (_inFlight < _options.maxInFlight && !_queue.empty()) {
        MediaItem item = std::move(_queue.front());
        _queue.pop_front();
        // The file must leave _pending along with the queue, or picture would take it for queued
        // and not ask again.
        if (_isWanted && !_isWanted(item.file)) {
            // Off screen now: it asks again if it comes back.
            _pending.remove(item.file);
            continue;
        }
        ++_inFlight;
        ++_decodesStarted;
        spawn(_load(std::move(item), _tileWidthPx, _generation), "gallery tile");
    }
}

QCoro::Task<> GalleryTileLoader::_load(MediaItem item, double tileWidthPx, int generation) {
    // The loader may be destroyed during either wait, so self is checked after each before a
    // member is used.
    QPointer<GalleryTileLoader> self(this);
    const MediaLibrary library = _library;
    std::optional<JpegDimensions> knownSize;
    std::optional<QString> file;
    try {
        auto thumbnailTask = library.thumbnailFile(item);
        file = co_await std::move(thumbnailTask);
    } catch (...) {
        file.reset();
    }
    if (!self)
        co_return;
    Outcome<TileDecode> decoded;
    if (file) {
        if (auto it = _sizeCache.constFind(*file); it != _sizeCache.constEnd())
            knownSize = *it;
        const QString path = *file;
        // The job takes copies and touches no member, since it may run while the loader changes or
        // goes away.
        auto job = runInBackground([path, knownSize, tileWidthPx] {
            const DecodedJpegFile out = decodeJpegFileAtWidth(path, [&](std::optional<JpegDimensions> read) {
                return galleryTileDecodeWidth(knownSize ? knownSize : read, tileWidthPx);
            });
            return TileDecode{out.image, out.dimensions};
        });
        decoded = co_await captureOutcome(std::move(job));
        if (!self)
            co_return;
    }
    // Done for outdated and failed loads too; a slot not given back would lower the limit for
    // good.
    --_inFlight;
    if (decoded.value && decoded.value->size && file)
        _sizeCache.insert(*file, *decoded.value->size);
    // An outdated load must not store its image, as _cacheKey uses the current width, nor clear
    // _pending, where the file may stand for a newer request.
    if (generation == _generation) {
        _pending.remove(item.file);
        if (decoded.value && !decoded.value->image.isNull()) {
            const QImage& image = decoded.value->image;
            _cache.insert(_cacheKey(item.file), new QImage(image), std::max<qint64>(1, image.sizeInBytes()));
        } else {
            _noPicture.insert(item.file);
        }
    }
    // Also for a load of an older width: the tile was drawn while it ran and
    // asks afresh when it is drawn again.
    emit tileChanged(item.file);
    // Uses the slot just freed for the next queued tile.
    _pump();
}

} // namespace ivro
