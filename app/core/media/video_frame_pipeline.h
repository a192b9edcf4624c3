#pragma once

#include "core/support/clock.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace ivro {

// The two-stage path from queued JPEG frames to the encoder: the next frame
// decodes while the current one is appended, so the encoder is kept busy without
// piling up parallel work. At most two decodes run at a time, appends never
// overlap and go out in the order the frames were taken.
//
// UI thread. The functions are copied into each batch, so the pipeline object may
// go while a batch runs.
class VideoFramePipeline {
public:
    // A queued frame and when it was taken on the recording's clock. The time goes
    // with the frame to the encoder, so a frame left out shifts no other.
    struct TimedJpeg {
        QByteArray jpeg;
        Micros time{0};
    };

    // JPEG → a frame of the recording's size and format; fails for bytes that do not decode.
    using Decode = std::function<QCoro::Task<QByteArray>(QByteArray jpeg)>;
    // One frame and its time to the encoder; completes when the encoder has taken it.
    using Append = std::function<QCoro::Task<>(QByteArray frame, Micros time)>;
    // The next queued frame, or none when the queue is empty (which ends the batch).
    using TakeNext = std::function<std::optional<TimedJpeg>()>;
    using PendingFrameCount = std::function<qint64()>;
    // After each append: frames appended in this batch so far, frames still queued.
    using BatchProgress = std::function<void(qint64 appended, qint64 pending)>;

    VideoFramePipeline(Decode decode, Append append);

    // Decodes and appends queued frames until the queue is found empty; gives the
    // number of frames appended. A frame that does not decode is skipped and the
    // batch goes on. A failed append costs that frame only: the batch goes on with
    // the next ones and then fails with the first append's failure.
    QCoro::Task<qint64> drain(BatchProgress onBatchProgress, PendingFrameCount pendingFrameCount,
                              TakeNext takeNext) const;

private:
    // The end of the queue, or one frame whose decode has started.
    struct _DecodeSlot {
        bool isEnd = true;
        QCoro::Task<QByteArray> frame = QCoro::Task<QByteArray>();
        Micros time{0};
    };

    static _DecodeSlot _pullSlot(const Decode& decode, const TakeNext& takeNext);
    static QCoro::Task<qint64> _drain(Decode decode, Append append, BatchProgress onBatchProgress,
                                      PendingFrameCount pendingFrameCount, TakeNext takeNext);

    Decode _decode;
    Append _append;
};

} // namespace ivro
