// ctest-label: unit
#include "core/media/video_frame_pipeline.h"
#include "core/support/errors.h"
#include "testlib/test_support.h"

#include <QCoro/QCoroTimer>

#include <cctype>
#include <deque>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// Watches the two stages: how many decodes run at once, whether appends ever
// overlap, and in which order frames reach the encoder.
struct Probe {
    int decodesInFlight = 0;
    int maxDecodesInFlight = 0;
    int decodesStarted = 0;
    bool appending = false;
    bool appendsOverlapped = false;
    // Frames still decoding when an append started: proves the stages overlap.
    int decodesDuringAppend = 0;
    QList<QByteArray> appended;
    QList<Micros> appendedTimes;
    QList<std::pair<qint64, qint64>> progress;
    int failAppendOf = -1; // the append call that fails, counted from 0
    int appendsTried = 0;
};

// Later frames often finish decoding before earlier ones: the delays go up and down.
std::chrono::milliseconds decodeDelay(const QByteArray& jpeg) {
    static const int delays[] = {25, 2, 14, 1, 30, 6, 3, 18};
    return std::chrono::milliseconds(delays[qHash(jpeg) % 8]);
}

QCoro::Task<QByteArray> probedDecode(Probe* probe, QByteArray jpeg) {
    ++probe->decodesStarted;
    probe->maxDecodesInFlight = std::max(probe->maxDecodesInFlight, ++probe->decodesInFlight);
    co_await QCoro::sleepFor(decodeDelay(jpeg));
    --probe->decodesInFlight;
    if (jpeg.startsWith("bad"))
        throw IvroError(QStringLiteral("not a JPEG"));
    co_return "rgba:" + jpeg;
}

QCoro::Task<> probedAppend(Probe* probe, QByteArray rgba, Micros time) {
    if (probe->appending)
        probe->appendsOverlapped = true;
    probe->appending = true;
    probe->decodesDuringAppend = std::max(probe->decodesDuringAppend, probe->decodesInFlight);
    co_await QCoro::sleepFor(4ms);
    probe->appending = false;
    if (probe->appendsTried++ == probe->failAppendOf)
        throw IvroError(QStringLiteral("WriteSample failed 0x80070057"));
    probe->appended << rgba;
    probe->appendedTimes << time;
}

// Each frame's time is its own: 40 ms × the number in its name ("frame7" at 280 ms).
Micros timeOf(const QByteArray& jpeg) {
    qsizetype digits = jpeg.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(jpeg[digits - 1])))
        --digits;
    return Micros(40000 * jpeg.mid(digits).toInt());
}

struct Queue {
    std::deque<QByteArray> frames;
    std::optional<VideoFramePipeline::TimedJpeg> take() {
        if (frames.empty())
            return std::nullopt;
        QByteArray front = frames.front();
        frames.pop_front();
        return VideoFramePipeline::TimedJpeg{front, timeOf(front)};
    }
};

QList<QByteArray> framesNamed(const QString& prefix, int count) {
    QList<QByteArray> frames;
    for (int i = 0; i < count; ++i)
        frames << (prefix + QString::number(i)).toLatin1();
    return frames;
}

QList<QByteArray> rgbaOf(const QList<QByteArray>& frames) {
    QList<QByteArray> rgba;
    for (const QByteArray& frame : frames)
        rgba << "rgba:" + frame;
    return rgba;
}

} // namespace

class TestVideoFramePipeline : public QObject {
    Q_OBJECT

    Probe _probe;
    Queue _queue;

    VideoFramePipeline pipeline() {
        Probe* probe = &_probe;
        return VideoFramePipeline(
            [probe](QByteArray jpeg) { return probedDecode(probe, std::move(jpeg)); },
            [probe](QByteArray rgba, Micros time) { return probedAppend(probe, std::move(rgba), time); });
    }

    QCoro::Task<Outcome<qint64>> drain(const VideoFramePipeline& pipeline,
                                       std::function<void(qint64)> afterAppend = {}) {
        Probe* probe = &_probe;
        Queue* queue = &_queue;
        return captureOutcome(pipeline.drain(
            [probe, afterAppend](qint64 count, qint64 pending) {
                probe->progress << std::pair(count, pending);
                if (afterAppend)
                    afterAppend(count);
            },
            [queue] { return qint64(queue->frames.size()); }, [queue] { return queue->take(); }));
    }

private slots:
    void init() {
        _probe = Probe();
        _queue = Queue();
    }

    // Frames that finish decoding out of order still reach the encoder in queue
    // order, one append at a time, while the next frame decodes; frames queued
    // during the batch join it.
    void decodesOneAheadAndAppendsInOrder() {
        const QList<QByteArray> first = framesNamed("frame", 12);
        const QList<QByteArray> late = framesNamed("late", 3);
        _queue.frames.assign(first.begin(), first.end());
        const VideoFramePipeline frames = pipeline();

        const Outcome<qint64> outcome = test::runTask(drain(frames, [&](qint64 count) {
            if (count == 5)
                _queue.frames.insert(_queue.frames.end(), late.begin(), late.end());
        }));

        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(*outcome.value, 15);
        QCOMPARE(_probe.appended, rgbaOf(first + late));
        QCOMPARE(_probe.appendedTimes.size(), 15);
        QCOMPARE(_probe.appendedTimes[11], timeOf("frame11"));
        QCOMPARE(_probe.appendedTimes[12], timeOf("late0"));
        QVERIFY(!_probe.appendsOverlapped);
        QCOMPARE(_probe.maxDecodesInFlight, 2);
        QCOMPARE(_probe.decodesDuringAppend, 1);
        QCOMPARE(_probe.progress.size(), 15);
        // Pending counts the queue only: the frame decoding ahead is no longer in it.
        QCOMPARE(_probe.progress.first(), std::pair(qint64(1), qint64(10)));
        QCOMPARE(_probe.progress[5], std::pair(qint64(6), qint64(8)));
        QCOMPARE(_probe.progress[13], std::pair(qint64(14), qint64(0)));
        QCOMPARE(_probe.progress.last(), std::pair(qint64(15), qint64(0)));
    }

    // A frame that does not decode costs that frame only: the others keep their
    // own times, with a gap where it was.
    void skipsFramesThatDoNotDecode() {
        _queue.frames = {"good0", "bad1", "good2", "bad3", "bad4", "good5"};
        const Outcome<qint64> outcome = test::runTask(drain(pipeline()));

        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(*outcome.value, 3);
        QCOMPARE(_probe.appended, rgbaOf({"good0", "good2", "good5"}));
        QCOMPARE(_probe.appendedTimes, QList<Micros>({Micros(0), Micros(80000), Micros(200000)}));
        QCOMPARE(_probe.progress.size(), 3);
        QCOMPARE(_probe.progress.last(), std::pair(qint64(3), qint64(0)));
    }

    // A decode that throws before it even starts is skipped the same way.
    void skipsADecodeThatThrowsAtOnce() {
        _queue.frames = {"a", "b", "c"};
        Probe* probe = &_probe;
        const VideoFramePipeline frames(
            [probe](QByteArray jpeg) -> QCoro::Task<QByteArray> {
                if (jpeg == "b")
                    throw IvroError(QStringLiteral("no size"));
                return probedDecode(probe, std::move(jpeg));
            },
            [probe](QByteArray rgba, Micros time) { return probedAppend(probe, std::move(rgba), time); });
        const Outcome<qint64> outcome = test::runTask(drain(frames));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(_probe.appended, rgbaOf({"a", "c"}));
    }

    // A failed append costs that frame only: the frame decoding ahead and the
    // ones behind it still go in, in order, and the batch then fails with the
    // first refusal.
    void failedAppendCostsThatFrameOnly() {
        const QList<QByteArray> all = framesNamed("f", 8);
        _queue.frames.assign(all.begin(), all.end());
        _probe.failAppendOf = 2;
        const VideoFramePipeline frames = pipeline();

        Outcome<qint64> outcome = test::runTask(drain(frames));
        QCOMPARE(outcome.error, QString("WriteSample failed 0x80070057"));
        QCOMPARE(_probe.appended, rgbaOf(all.mid(0, 2) + all.mid(3)));
        QCOMPARE(_probe.appendedTimes[2], timeOf("f3"));
        QVERIFY(_queue.frames.empty());
        QCOMPARE(_probe.progress.size(), 7);
        QVERIFY(!_probe.appendsOverlapped);
        QTRY_COMPARE(_probe.decodesInFlight, 0);
    }

    void emptyQueueIsAnEmptyBatch() {
        const Outcome<qint64> outcome = test::runTask(drain(pipeline()));
        QCOMPARE(*outcome.value, 0);
        QCOMPARE(_probe.decodesStarted, 0);
        QVERIFY(_probe.progress.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVideoFramePipeline)
#include "tst_video_frame_pipeline.moc"
