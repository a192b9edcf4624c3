#pragma once

#include "core/media/jpeg_dimensions.h"
#include "core/media/media_library.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>

namespace ivro {

// Finds and decodes the pictures of the gallery's tiles. UI thread; the decodes
// run on the thread pool.
//
// A tile asks for its picture each time it is drawn, so only tiles on screen ask.
// Requests wait in a queue, newest first, and a request whose tile has left the
// screen by the time a decoder is free is dropped: a fast scroll never makes the
// tiles now visible wait behind the ones that went by. Pictures are decoded at
// about the tile's pixel width (never the full picture) and kept in a cache
// bounded by bytes; picture sizes, read from the JPEG header, are kept per path
// for the loader's life.
class GalleryTileLoader : public QObject {
    Q_OBJECT
public:
    struct Options {
        qint64 cacheBytes = qint64(48) * 1024 * 1024;
        // Decodes at the same time; 0: one per pool thread (at least two).
        int maxInFlight = 0;
    };

    GalleryTileLoader(MediaLibrary library, Options options, QObject* parent = nullptr);
    explicit GalleryTileLoader(MediaLibrary library, QObject* parent = nullptr);
    ~GalleryTileLoader() override;

    // The cell's width in physical pixels. A new width asks every tile afresh.
    void setTileWidthPx(double tileWidthPx);
    double tileWidthPx() const { return _tileWidthPx; }

    // Whether the tile of `file` is still on screen; everything is while unset.
    void setIsWanted(std::function<bool(const QString& file)> isWanted);

    // The tile's picture once decoded for the current width; otherwise null, and
    // its loading is queued unless it runs already or the item has no picture.
    QImage picture(const MediaItem& item);
    // True once the item is known to have no picture (no thumbnail, or one that
    // does not decode): its tile keeps its icon.
    bool hasNoPicture(const MediaItem& item) const { return _noPicture.contains(item.file); }

    const QHash<QString, JpegDimensions>& sizeCache() const { return _sizeCache; }
    qint64 cachedBytes() const { return _cache.totalCost(); }
    int decodesStarted() const { return _decodesStarted; }
    int inFlight() const { return _inFlight; }
    int queued() const { return int(_queue.size()); }

signals:
    // The tile of `file` has its picture now, or is known to have none.
    void tileChanged(const QString& file);

private:
    QString _cacheKey(const QString& file) const;
    void _schedulePump();
    void _pump();
    QCoro::Task<> _load(MediaItem item, double tileWidthPx, int generation);

    MediaLibrary _library;
    Options _options;
    double _tileWidthPx = 0;
    // Bumped by a new width: loads of an older one are dropped when they finish.
    int _generation = 0;
    std::function<bool(const QString&)> _isWanted;
    QCache<QString, QImage> _cache;
    QHash<QString, JpegDimensions> _sizeCache;
    QSet<QString> _noPicture;
    // Files queued or decoding for the current width.
    QSet<QString> _pending;
    std::deque<MediaItem> _queue;
    int _inFlight = 0;
    int _decodesStarted = 0;
    bool _pumpScheduled = false;
};

} // namespace ivro
