#include "core/media/video_frame_pipeline.h"

#include "core/support/errors.h"

#include <QDebug>

#include <exception>

namespace ivro {

namespace {

QCoro::Task<QByteArray> failedDecode(std::exception_ptr failure) {
    std::rethrow_exception(failure);
    co_return QByteArray();
}

} // namespace

VideoFramePipeline::VideoFramePipeline(Decode decode, Append append)
    : _decode(std::move(decode)), _append(std::move(append)) {}

QCoro::Task<qint64> VideoFramePipeline::drain(BatchProgress onBatchProgress,
                                              PendingFrameCount pendingFrameCount, TakeNext takeNext) const {
    return _drain(_decode, _append, std::move(onBatchProgress), std::move(pendingFrameCount),
                  std::move(takeNext));
}

VideoFramePipeline::_DecodeSlot VideoFramePipeline::_pullSlot(const Decode& decode,
                                                              const TakeNext& takeNext) {
    std::optional<TimedJpeg> frame = takeNext();
    if (!frame)
        return {};
    // QCoro tasks start at once: the decode is under way when the slot is made.
    try {
        return {false, decode(std::move(frame->jpeg)), frame->time};
    } catch (...) {
        // A decode that fails before it starts is skipped like any other.
        return {false, failedDecode(std::current_exception()), frame->time};
    }
}

QCoro::Task<qint64> VideoFramePipeline::_drain(Decode decode, Append append, BatchProgress onBatchProgress,
                                               PendingFrameCount pendingFrameCount, TakeNext takeNext) {
    _DecodeSlot slot = _pullSlot(decode, takeNext);
    qint64 count = 0;
    std::exception_ptr appendFailure;
    while (!slot.isEnd) {
        // The next frame decodes while this one is waited for and appended. Taking
        // it only now keeps the two decodes in flight to the current frame and the
        // next one.
        _DecodeSlot next = _pullSlot(decode, takeNext);

        std::optional<QByteArray> frame;
        try {
            frame = co_await slot.frame;
        } catch (...) {
            // A corrupt frame costs one video frame, not the rest of the recording.
            qDebug().noquote() << "[recorder] frame skipped:" << currentExceptionText();
        }
        if (frame) {
            bool appended = false;
            try {
                co_await append(std::move(*frame), slot.time);
                appended = true;
            } catch (...) {
                // Ending the batch here would drop the frame decoding ahead too; the
                // owner learns of the failure once the batch is done.
                if (!appendFailure)
                    appendFailure = std::current_exception();
            }
            if (appended) {
                ++count;
                if (onBatchProgress)
                    onBatchProgress(count, pendingFrameCount ? pendingFrameCount() : 0);
            }
        }
        slot = std::move(next);
    }
    if (appendFailure)
        std::rethrow_exception(appendFailure);
    co_return count;
}

} // namespace ivro
