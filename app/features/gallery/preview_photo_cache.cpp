/*
 * Serves decoded photos from memory and queues a background decode for those it lacks. A request
 * goes from _queue to a running decode and ends in _cache or _failed. Its key stays in _pending
 * until then, so the same pair is not decoded twice at once. Each decode that ends frees its place
 * and pumps the queue again.
 */
#include "features/gallery/preview_photo_cache.h"

#include "core/media/jpeg_scaled_decode.h"
#include "core/support/background_job.h"
#include "core/support/tasks.h"

#include <QPointer>

#include <algorithm>

namespace ivro {

PreviewPhotoCache::PreviewPhotoCache(qint64 cacheBytes, int maxInFlight, QObject* parent)
    : QObject(parent), _maxInFlight(std::max(1, maxInFlight)) {
    _cache.setMaxCost(std::max<qint64>(1, cacheBytes));
}

QString PreviewPhotoCache::_key(const QString& file, int width) {
    return file + QLatin1Char('\n') + QString::number(width);
}

QImage PreviewPhotoCache::image(const QString& file, int width) {
    const QString key = _key(file, width);
    if (const QImage* cached = _cache.object(key))
        return *cached;
    // A failure is remembered for the life of the cache, so a broken file is not retried at each
    // call.
    if (_failed.contains(key))
        return {};
    if (_pending.contains(key)) {
        // Found in the queue, it moves to the front; not found, it is already decoding.
        auto it = std::find_if(_queue.begin(), _queue.end(),
                               [&](const Request& r) { return r.file == file && r.width == width; });
        if (it != _queue.end() && it != _queue.begin()) {
            Request moved = *it;
            _queue.erase(it);
            _queue.push_front(std::move(moved));
        }
        return {};
    }
    _pending.insert(key);
    _queue.push_front({file, width});
    _pump();
    return {};
}

void PreviewPhotoCache::_pump() {
    while (_inFlight < _maxInFlight && !_queue.empty()) {
        Request request = std::move(_queue.front());
        _queue.pop_front();
        if (_isWanted && !_isWanted(request.file)) {
            // Forgotten without a finished signal, so a later image() call can queue it again.
            _pending.remove(_key(request.file, request.width));
            continue;
        }
        ++_inFlight;
        ++_decodesStarted;
        spawn(_decode(request.file, request.width), "preview photo");
    }
}

QCoro::Task<> PreviewPhotoCache::_decode(QString file, int width) {
    QPointer<PreviewPhotoCache> self(this);
    auto job = runInBackground([file, width] {
        return decodeJpegFileAtWidth(file, [width](std::optional<JpegDimensions>) { return width; }).image;
    });
    const Outcome<QImage> decoded = co_await captureOutcome(std::move(job));
    if (!self)
        co_return;
    --_inFlight;
    const QString key = _key(file, width);
    _pending.remove(key);
    if (decoded.value && !decoded.value->isNull())
        _cache.insert(key, new QImage(*decoded.value), std::max<qint64>(1, decoded.value->sizeInBytes()));
    else
        _failed.insert(key);
    // After the result is stored, so a slot can fetch it with image() at once.
    emit finished(file, width);
    _pump();
}

} // namespace ivro
