#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>

namespace ivro {

// Decoded photos of the preview page at the page's decode width. UI thread; the
// decodes run on the thread pool, at most `maxInFlight` at a time. Waiting
// requests are served newest first, and one no longer wanted (paged far away
// meanwhile) is dropped before it takes a decoder. The cache is bounded by bytes.
class PreviewPhotoCache : public QObject {
    Q_OBJECT
public:
    explicit PreviewPhotoCache(qint64 cacheBytes = qint64(128) * 1024 * 1024, int maxInFlight = 2,
                               QObject* parent = nullptr);

    // The photo decoded at `width`, or null while that is not done; the first
    // call for a pair queues its decode.
    QImage image(const QString& file, int width);
    // The file could not be read or decoded (at that width).
    bool hasFailed(const QString& file, int width) const { return _failed.contains(_key(file, width)); }
    void precache(const QString& file, int width) { image(file, width); }

    // Whether a queued decode is still worth doing; all are while unset.
    void setIsWanted(std::function<bool(const QString& file)> isWanted) { _isWanted = std::move(isWanted); }

    int decodesStarted() const { return _decodesStarted; }

signals:
    // The photo at that width is decoded or has failed.
    void finished(const QString& file, int width);

private:
    static QString _key(const QString& file, int width);
    void _pump();
    QCoro::Task<> _decode(QString file, int width);

    struct Request {
        QString file;
        int width;
    };
    QCache<QString, QImage> _cache;
    QSet<QString> _failed;
    QSet<QString> _pending;
    std::deque<Request> _queue;
    std::function<bool(const QString&)> _isWanted;
    int _maxInFlight;
    int _inFlight = 0;
    int _decodesStarted = 0;
};

} // namespace ivro
