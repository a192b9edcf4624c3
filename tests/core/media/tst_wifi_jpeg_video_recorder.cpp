// ctest-label: unit
#include "core/media/encode_profile.h"
#include "core/media/jpeg_i420_converter.h"
#include "core/media/recording_quality_setting.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "core/support/tasks.h"
#include "host/mp4_probe.h"
#include "rgba_h264_encoder_service.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/test_support.h"

#include <QCoro/QCoroTimer>

#include <QDir>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// Stands in for a stream client: every frame it emits is one raw JPEG.
class FrameSource : public QObject {
    Q_OBJECT
signals:
    void rawFrame(const QByteArray& jpeg);
};

// An encoder that remembers what it was given and can be slowed down or made to fail.
class FakeEncoder : public RgbaMp4Encoder {
public:
    struct Setup {
        int width, height, fps, videoBitrate;
        QString filepath;
        VideoFrameFormat format;
    };
    QList<Setup> setups;
    QList<QByteArray> frames;
    QList<std::optional<Micros>> times;
    std::optional<Micros> endTime;
    QStringList calls;
    bool overlapped = false;
    std::chrono::milliseconds appendDelay{0};
    std::chrono::milliseconds setupDelay{1};
    QString setupError;
    // From this append on (0-based), the file can no longer be written.
    int writeFailsAt = -1;
    QSet<int> refusedAppends; // 0-based numbers of the append calls that fail
    QString finishError;

    QCoro::Task<> setup(int width, int height, int fps, int videoBitrate, QString filepath,
                        VideoFrameFormat format) override {
        enter("setup");
        co_await QCoro::sleepFor(setupDelay);
        _busy = false;
        if (!setupError.isEmpty())
            throw IvroError(setupError);
        setups << Setup{width, height, fps, videoBitrate, filepath, format};
        // Like the real encoder, the file exists once the setup is done.
        QFile(filepath).open(QIODevice::WriteOnly);
    }
    QCoro::Task<> appendVideoFrame(QByteArray frame, std::optional<Micros> time) override {
        enter("append");
        const int number = int(calls.count("append")) - 1;
        const bool refused = refusedAppends.contains(number);
        co_await QCoro::sleepFor(appendDelay);
        _busy = false;
        if (writeFailsAt >= 0 && number >= writeFailsAt)
            throw MethodChannelError(kWriteFailedCode,
                                     "Could not write the video: the disk is full 0xFFFFFFE4");
        if (refused)
            throw IvroError("WriteSample failed 0x80070070");
        frames << frame;
        times << time;
    }
    QCoro::Task<> finish(std::optional<Micros> end) override {
        enter("finish");
        endTime = end;
        co_await QCoro::sleepFor(1ms);
        _busy = false;
        if (!finishError.isEmpty())
            throw IvroError(finishError);
    }

private:
    void enter(const QString& call) {
        calls << call;
        overlapped = overlapped || _busy;
        _busy = true;
    }
    bool _busy = false;
};

// Sends every call on to the real encoder but refuses the appends numbered in
// `refused` itself, as a host that runs out of disk would.
class RefusingEncoder : public RgbaMp4Encoder {
public:
    RefusingEncoder(std::shared_ptr<RgbaMp4Encoder> inner, QSet<int> refused)
        : _inner(std::move(inner)), _refused(std::move(refused)) {}
    QCoro::Task<> setup(int width, int height, int fps, int videoBitrate, QString filepath,
                        VideoFrameFormat format) override {
        return _inner->setup(width, height, fps, videoBitrate, std::move(filepath), format);
    }
    QCoro::Task<> appendVideoFrame(QByteArray frame, std::optional<Micros> time) override {
        if (_refused.contains(_appends++))
            return refuse();
        return _inner->appendVideoFrame(std::move(frame), time);
    }
    QCoro::Task<> finish(std::optional<Micros> end) override { return _inner->finish(end); }

private:
    static QCoro::Task<> refuse() {
        co_await QCoro::sleepFor(1ms);
        throw IvroError("WriteSample failed 0x80070070");
    }
    std::shared_ptr<RgbaMp4Encoder> _inner;
    QSet<int> _refused;
    int _appends = 0;
};

// What a stop that failed said, and the file it kept when it says so.
struct StopFailure {
    QString text;
    std::optional<VideoRecordingResult> kept;
};

QCoro::Task<StopFailure> stopFailure(std::shared_ptr<WifiJpegVideoRecorder> recorder) {
    StopFailure failure;
    try {
        co_await recorder->stop();
    } catch (const VideoRecordingFailed& e) {
        failure = {e.text(), e.kept()};
    } catch (...) {
        failure.text = currentExceptionText();
    }
    co_return failure;
}

constexpr int kFrameWidth = 64;
constexpr int kFrameHeight = 48;

// Frame i is a flat grey whose level tells it apart after JPEG and RGBA decoding.
QByteArray numberedJpeg(int i, int width = kFrameWidth, int height = kFrameHeight) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(20 + 5 * i, 20 + 5 * i, 20 + 5 * i));
    return test::encodeJpeg(image);
}

// Frame i with a header that tells its size but a sample precision no decoder
// here takes: readable dimensions, no picture.
QByteArray undecodableJpeg(int i) {
    QByteArray jpeg = numberedJpeg(i);
    const qsizetype frameHeader = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    jpeg[frameHeader + 4] = char(12);
    return jpeg;
}

// From the first luma sample of an I420 frame (video range) back to the grey level.
int frameNumber(const QByteArray& i420) {
    const int grey = qRound((quint8(i420.at(0)) - 16) * 255.0 / 219.0);
    return (grey - 20 + 2) / 5;
}

QList<int> frameNumbers(const QList<QByteArray>& frames) {
    QList<int> numbers;
    for (const QByteArray& frame : frames)
        numbers << frameNumber(frame);
    return numbers;
}

QList<int> range(int from, int to) {
    QList<int> numbers;
    for (int i = from; i < to; ++i)
        numbers << i;
    return numbers;
}

QString startError(const std::shared_ptr<WifiJpegVideoRecorder>& recorder, QByteArray first) {
    return test::runTask(captureOutcome(recorder->start(std::move(first)))).error;
}

Outcome<std::optional<VideoRecordingResult>>
stopOutcome(const std::shared_ptr<WifiJpegVideoRecorder>& recorder) {
    return test::runTask(captureOutcome(recorder->stop()));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Counts the recorder's notifications.
struct Calls {
    int started = 0, stopped = 0, paused = 0, resumed = 0, progress = 0;
    WallTime startedAt{};
    Micros stoppedWith{-1};

    void install(WifiJpegVideoRecorder& recorder) {
        QObject::connect(&recorder, &WifiJpegVideoRecorder::started,
                         [this](WallTime t) { ++started, startedAt = t; });
        QObject::connect(&recorder, &WifiJpegVideoRecorder::stopped,
                         [this](Micros d) { ++stopped, stoppedWith = d; });
        QObject::connect(&recorder, &WifiJpegVideoRecorder::paused, [this] { ++paused; });
        QObject::connect(&recorder, &WifiJpegVideoRecorder::resumed, [this] { ++resumed; });
        QObject::connect(&recorder, &WifiJpegVideoRecorder::saveProgress,
                         [this](qint64, qint64) { ++progress; });
    }
    int total() const { return started + stopped + paused + resumed + progress; }
};

} // namespace

class TestWifiJpegVideoRecorder : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    FakeClock _clock;
    std::shared_ptr<FakeEncoder> _encoder;
    FrameSource _source;
    std::shared_ptr<RecordingQualitySetting> _quality;

    QString captureRoot() const { return _dir.filePath("Vek/Ivro-View"); }
    QString videos() const { return captureRoot() + "/videos"; }
    QString thumbnails() const { return captureRoot() + "/thumbnails"; }

    WifiJpegVideoRecorder::Options options(const Clock* clock = &Clock::system()) {
        MediaCapturePaths::Providers providers;
        providers.baseFolder = [base = _dir.path()] { return base; };
        providers.clock = clock;
        return {MediaCapturePaths(providers), clock, _quality};
    }

    std::shared_ptr<WifiJpegVideoRecorder> recorder(const Clock* clock = &Clock::system()) {
        auto rec = WifiJpegVideoRecorder::create(_encoder, options(clock));
        connect(&_source, &FrameSource::rawFrame, rec.get(), &WifiJpegVideoRecorder::addFrame);
        return rec;
    }

    void emitFrames(int from, int to) {
        for (int i = from; i < to; ++i)
            emit _source.rawFrame(numberedJpeg(i));
    }

    // Frames `from` … `to` − 1 arrive on the test clock at i / fps seconds after
    // the start (exactly, without rounding drift); the clock then moves on to
    // `to` / fps, where the recording ends. With `pauseBefore`, the recording is
    // paused for `pause` just before that frame, and a frame sent meanwhile is
    // dropped.
    void feedAtRate(WifiJpegVideoRecorder& rec, int fps, int from, int to, int pauseBefore, Micros pause,
                    const std::function<QByteArray(int)>& frame) {
        Micros fed = Micros(qint64(from - 1) * 1000000 / fps);
        const auto advanceTo = [&](int i) {
            const Micros at(qint64(i) * 1000000 / fps);
            _clock.advance(at - fed);
            fed = at;
        };
        for (int i = from; i < to; ++i) {
            advanceTo(i);
            if (i == pauseBefore) {
                rec.pause();
                _clock.advance(pause / 2);
                emit _source.rawFrame(frame(i));
                _clock.advance(pause - pause / 2);
                rec.resume();
            }
            emit _source.rawFrame(frame(i));
        }
        advanceTo(to);
    }

private slots:
    void init() {
        QVERIFY(_dir.isValid());
        QDir(captureRoot()).removeRecursively();
        _encoder = std::make_shared<FakeEncoder>();
        _quality = std::make_shared<RecordingQualitySetting>();
    }

    // The user's choice is one of the three offered heights; anything else is
    // refused and leaves it (and its observers) alone.
    void qualitySettingTakesOnlyTheOfferedHeights() {
        RecordingQualitySetting setting;
        int notified = 0;
        setting.addObserver([&] { ++notified; });
        QCOMPARE(setting.maxHeight(), 720);
        for (int height : {480, 1080, 720}) {
            QVERIFY(setting.setMaxHeight(height));
            QCOMPARE(setting.maxHeight(), height);
        }
        QCOMPARE(notified, 3);
        QVERIFY(setting.setMaxHeight(720));
        QCOMPARE(notified, 3);
        QVERIFY(!setting.setMaxHeight(600));
        QVERIFY(!setting.setMaxHeight(0));
        QCOMPARE(setting.maxHeight(), 720);
        QCOMPARE(notified, 3);
    }

    void encodeSettingsAreFixed() {
        QCOMPARE(EncodeProfile::framesPerSecond, 14);
        QCOMPARE(EncodeProfile::videoBitrate, 2500000);
        QCOMPARE(QString(kRecordingQualities[1].label), QString("Standard"));
        QCOMPARE(kRecordingQualities[0].maxHeight, 480);
        QCOMPARE(kRecordingQualities[2].maxHeight, 1080);
    }

    // The first frame and the quality setting decide the video's size; frames that
    // cannot be recorded are refused before any file is made.
    void sizesTheVideoFromTheFirstFrame_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("maxHeight");
        QTest::addColumn<int>("videoWidth");
        QTest::addColumn<int>("videoHeight");
        QTest::addColumn<QString>("error");
        QTest::newRow("lower halves 1280x960") << 1280 << 960 << 480 << 640 << 480 << "";
        QTest::newRow("higher evens 1921x1081") << 1921 << 1081 << 1080 << 1920 << 1080 << "";
        QTest::newRow("standard keeps 800x600") << 800 << 600 << 720 << 800 << 600 << "";
        QTest::newRow("odd sides below the limit") << 641 << 479 << 480 << 640 << 478 << "";
        QTest::newRow("height at the limit") << 1280 << 720 << 720 << 1280 << 720 << "";
        // 1006 × 480 / 1920 = 251.5: rounded, not cut, before it is made even.
        QTest::newRow("portrait width rounds") << 1006 << 1920 << 480 << 252 << 480 << "";
        QTest::newRow("3x1 too small")
            << 3 << 1 << 720 << 0 << 0 << "Video frame size too small for recording.";
        QTest::newRow("1x600 too small")
            << 1 << 600 << 720 << 0 << 0 << "Video frame size too small for recording.";
        QTest::newRow("not a JPEG") << 0 << 0 << 720 << 0 << 0
                                    << "Could not read JPEG dimensions for recording.";
    }
    void sizesTheVideoFromTheFirstFrame() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, maxHeight);
        QFETCH(int, videoWidth);
        QFETCH(int, videoHeight);
        QFETCH(QString, error);
        QVERIFY(_quality->setMaxHeight(maxHeight));
        const QByteArray first =
            width ? test::gradientJpeg(width, height) : QByteArray("\xFF\xD8 not a JPEG at all");
        const auto rec = recorder();

        QCOMPARE(startError(rec, first), error);
        if (!error.isEmpty()) {
            QVERIFY(!rec->isRecording());
            QVERIFY(_encoder->calls.isEmpty());
            QVERIFY(!QDir(videos()).exists() || filesIn(videos()).isEmpty());
            QVERIFY(!QDir(thumbnails()).exists());
            return;
        }
        QCOMPARE(_encoder->setups.size(), 1);
        const FakeEncoder::Setup setup = _encoder->setups[0];
        QCOMPARE(setup.width, videoWidth);
        QCOMPARE(setup.height, videoHeight);
        QCOMPARE(setup.fps, 14);
        QCOMPARE(setup.videoBitrate, 2500000);
        QCOMPARE(QFileInfo(setup.filepath).absolutePath(), videos());
        QVERIFY(setup.filepath.endsWith(".mp4"));
        // The thumbnail is the first frame, at most 640 wide, named after the video.
        const QString thumbnail = thumbnails() + "/" + MediaCapturePaths::videoThumbnailName(setup.filepath);
        // Written beside the frames, not before them.
        QTRY_VERIFY(QFileInfo::exists(thumbnail));
        const QImage picture = test::decodeWithQt(readAll(thumbnail));
        QCOMPARE(picture.width(), std::min(width, 640));

        const auto result = stopOutcome(rec);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE((*result.value)->frameCount, 1);
        QCOMPARE(_encoder->frames.size(), 1);
        QCOMPARE(setup.format, VideoFrameFormat::I420);
        QCOMPARE(_encoder->frames[0].size(), i420FrameSize(videoWidth, videoHeight));
    }

    // A second start, awaited after the first or overlapping it, opens nothing new.
    void startWhileRecordingOpensNoSecondFile() {
        const auto rec = recorder();
        test::runTask(rec->start(numberedJpeg(0)));
        test::runTask(rec->start(numberedJpeg(1)));
        QCOMPARE(_encoder->setups.size(), 1);
        // One subscription: each frame is queued once.
        emitFrames(1, 4);
        QVERIFY2(stopOutcome(rec).ok(), "stop");
        QCOMPARE(frameNumbers(_encoder->frames), range(0, 4));

        _encoder->calls.clear();
        const auto again = recorder();
        auto first = captureOutcome(again->start(numberedJpeg(0)));
        auto second = captureOutcome(again->start(numberedJpeg(1)));
        QVERIFY(test::runTask(std::move(first)).ok());
        QVERIFY(test::runTask(std::move(second)).ok());
        QCOMPARE(_encoder->calls.count("setup"), 1);
        QVERIFY(stopOutcome(again).ok());
        QTRY_COMPARE(filesIn(thumbnails()).size(), 2);
    }

    // A failed encoder setup leaves nothing recording; the next start works.
    void setupFailureLeavesTheRecorderIdle() {
        const auto rec = recorder();
        Calls calls;
        calls.install(*rec);
        _encoder->setupError = "Could not start the video: the disk is full 0xFFFFFFE4";

        QCOMPARE(startError(rec, numberedJpeg(0)),
                 QString("Could not start the video: the disk is full 0xFFFFFFE4"));
        QVERIFY(!rec->isRecording());
        emitFrames(1, 5);
        QCOMPARE(rec->pendingFrameCount(), 0);
        QCOMPARE(calls.started, 0);
        QVERIFY(!stopOutcome(rec).value->has_value());
        QCOMPARE(_encoder->calls, QStringList{"setup"});

        _encoder->setupError.clear();
        QCOMPARE(startError(rec, numberedJpeg(0)), QString());
        emitFrames(1, 3);
        const auto result = stopOutcome(rec);
        QCOMPARE((*result.value)->frameCount, 3);
        QCOMPARE(frameNumbers(_encoder->frames), range(0, 3));
    }

    void stopWhenIdleReturnsNoneAndCallsNothing() {
        const auto rec = recorder();
        Calls calls;
        calls.install(*rec);
        const auto result = stopOutcome(rec);
        QVERIFY(result.ok());
        QVERIFY(!result.value->has_value());
        QCOMPARE(calls.total(), 0);
        QVERIFY(_encoder->calls.isEmpty());
    }

    // Frames that arrive while paused are dropped; frames queued before the pause
    // are still encoded.
    void pausedFramesNeverReachTheFile() {
        _encoder->appendDelay = 15ms;
        const auto rec = recorder();
        test::runTask(rec->start(numberedJpeg(0)));
        emitFrames(1, 4);
        rec->pause();
        QVERIFY(rec->pendingFrameCount() > 0);
        emitFrames(4, 7);
        rec->resume();
        emitFrames(7, 10);

        const auto result = stopOutcome(rec);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(frameNumbers(_encoder->frames), QList<int>({0, 1, 2, 3, 7, 8, 9}));
        QCOMPARE((*result.value)->frameCount, 7);
    }

    // stop() returns only once every queued frame is in, in order, one append at
    // a time, and then finishes the file; the save progress counts up to the end.
    void stopDrainsTheQueueFirst() {
        _encoder->appendDelay = 3ms;
        const auto rec = recorder();
        test::runTask(rec->start(numberedJpeg(0)));
        emitFrames(1, 41);
        QVERIFY(rec->pendingFrameCount() >= 30);

        QList<std::pair<qint64, qint64>> progress;
        bool finalizingSeen = true;
        connect(rec.get(), &WifiJpegVideoRecorder::saveProgress, [&](qint64 encoded, qint64 queued) {
            progress << std::pair(encoded, queued);
            finalizingSeen = finalizingSeen && rec->isFinalizing() && !rec->isRecording();
        });
        const auto result = stopOutcome(rec);

        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE((*result.value)->frameCount, 41);
        QCOMPARE(frameNumbers(_encoder->frames), range(0, 41));
        QCOMPARE(_encoder->calls.count("append"), 41);
        QCOMPARE(_encoder->calls.last(), QString("finish"));
        QVERIFY(!_encoder->overlapped);
        QCOMPARE(rec->pendingFrameCount(), 0);
        QVERIFY(!rec->isFinalizing());

        QVERIFY(progress.size() >= 30);
        QVERIFY(finalizingSeen);
        QCOMPARE(progress.last(), std::pair(qint64(41), qint64(0)));
        for (int i = 0; i < progress.size(); ++i) {
            if (i > 0)
                QCOMPARE(progress[i].first, progress[i - 1].first + 1);
            // Encoded plus queued is everything but the frame decoding ahead.
            const qint64 accounted = progress[i].first + progress[i].second;
            QVERIFY2(accounted == 40 || accounted == 41, qPrintable(QString::number(accounted)));
        }
    }

    // The reported duration is wall-clock recording time without the pause.
    void durationLeavesOutThePause() {
        const auto rec = recorder(&_clock);
        Calls calls;
        calls.install(*rec);
        const WallTime startedAt = _clock.now();
        test::runTask(rec->start(numberedJpeg(0)));
        QCOMPARE(calls.started, 1);
        QVERIFY(calls.startedAt == startedAt);

        _clock.advance(10s);
        rec->pause();
        rec->pause();
        _clock.advance(10s);
        QCOMPARE(rec->activeCaptureDuration(), Micros(10s));
        rec->resume();
        rec->resume();
        _clock.advance(10s);
        QCOMPARE(calls.paused, 1);
        QCOMPARE(calls.resumed, 1);

        const auto result = stopOutcome(rec);
        QCOMPARE(calls.stopped, 1);
        QCOMPARE(calls.stoppedWith, Micros(20s));
        QCOMPARE((*result.value)->duration, Micros(20s));
    }

    // Each recording reports itself once; pause and resume between recordings
    // are ignored and report nothing.
    void reportsEachRecordingAndNothingBetween() {
        const auto rec = recorder();
        Calls calls;
        calls.install(*rec);
        test::runTask(rec->start(numberedJpeg(0)));
        rec->pause();
        rec->resume();
        QVERIFY(stopOutcome(rec).ok());
        const int before = calls.total();
        QCOMPARE(before, 5); // started, paused, resumed, stopped, one progress

        rec->pause();
        rec->resume();
        QCOMPARE(calls.total(), before);
        test::runTask(rec->start(numberedJpeg(0)));
        rec->pause();
        rec->resume();
        QVERIFY(stopOutcome(rec).ok());
        QCOMPARE(calls.total(), 2 * before);
        QCOMPARE(calls.started, 2);
    }

    // A frame that does not decode is left out and the recording goes on.
    void undecodableFrameIsSkipped() {
        const auto rec = recorder();
        test::runTask(rec->start(numberedJpeg(0)));
        emitFrames(1, 3);
        QByteArray cut = numberedJpeg(3);
        cut.truncate(cut.size() / 3);
        emit _source.rawFrame(cut);
        emit _source.rawFrame("garbage");
        emitFrames(4, 6);
        const auto result = stopOutcome(rec);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(frameNumbers(_encoder->frames), QList<int>({0, 1, 2, 4, 5}));
        QCOMPARE((*result.value)->frameCount, 5);
    }

    // A frame the encoder refuses costs that frame only, also while stop drains
    // the queue: the file is still finished with every other frame, and stop
    // fails with the refusal, naming the file and what it holds.
    void refusedFrameFailsTheStopButKeepsTheFile() {
        _encoder->appendDelay = 3ms;
        _encoder->refusedAppends = {6};
        const auto rec = recorder();
        test::runTask(rec->start(numberedJpeg(0)));
        emitFrames(1, 12);
        QVERIFY(rec->pendingFrameCount() > 6);
        const StopFailure failure = test::runTask(stopFailure(rec));

        QCOMPARE(failure.text, QString("WriteSample failed 0x80070070"));
        QCOMPARE(_encoder->calls.last(), QString("finish"));
        QCOMPARE(frameNumbers(_encoder->frames), range(0, 6) + range(7, 12));
        QVERIFY(failure.kept);
        QCOMPARE(failure.kept->frameCount, 11);
        QCOMPARE(failure.kept->path, _encoder->setups[0].filepath);
        QVERIFY(QFileInfo::exists(failure.kept->path));
        QVERIFY(!rec->isFinalizing());

        // The next recording starts clean.
        _encoder->refusedAppends.clear();
        test::runTask(rec->start(numberedJpeg(0)));
        const auto next = stopOutcome(rec);
        QVERIFY2(next.ok(), qPrintable(next.error));
        QCOMPARE((*next.value)->frameCount, 1);
    }

    // Through the real host: the kept file plays, and holds exactly the frames
    // the failure counts.
    void refusedFrameCountIsWhatTheFileHolds() {
        BinaryMessenger messenger;
        RgbaH264EncoderService service(&messenger);
        const auto rec = WifiJpegVideoRecorder::create(
            std::make_shared<RefusingEncoder>(RgbaMp4Encoder::platform(&messenger), QSet<int>{3, 8}),
            options(&_clock));
        connect(&_source, &FrameSource::rawFrame, rec.get(), &WifiJpegVideoRecorder::addFrame);
        test::runTask(rec->start(numberedJpeg(0, 160, 120)));
        feedAtRate(*rec, 10, 1, 20, 0, 0s, [](int i) { return numberedJpeg(i, 160, 120); });
        const StopFailure failure = test::runTask(stopFailure(rec));
        QCOMPARE(failure.text, QString("WriteSample failed 0x80070070"));
        QVERIFY(failure.kept);
        QCOMPARE(failure.kept->frameCount, 18);
        const test::Mp4Facts facts = test::probeMp4(failure.kept->path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.frames(), 18);
        QVERIFY2(std::abs(facts.durationSeconds - 2.0) <= 0.001,
                 qPrintable(QString::number(facts.durationSeconds)));
    }

    // A failed finish is the stop's failure; the file is left as the encoder left it.
    void finishFailureFailsTheStop() {
        _encoder->finishError = "Finalize failed 0x80004005";
        const auto rec = recorder();
        test::runTask(rec->start(numberedJpeg(0)));
        emitFrames(1, 4);
        const auto result = stopOutcome(rec);
        QCOMPARE(result.error, QString("Finalize failed 0x80004005"));
        QCOMPARE(_encoder->frames.size(), 4);
        QVERIFY(QFileInfo::exists(_encoder->setups[0].filepath));
        QVERIFY(!rec->isRecording());
    }

    // A recording in which no frame decoded is a failure and leaves neither an
    // empty MP4 nor its thumbnail behind.
    void recordingWithoutAPictureIsNotSaved() {
        const auto rec = recorder();
        test::runTask(rec->start(undecodableJpeg(0)));
        emit _source.rawFrame(undecodableJpeg(1));
        emit _source.rawFrame("garbage");
        const auto result = stopOutcome(rec);
        QCOMPARE(result.error, QString("No frame of the recording could be decoded."));
        QCOMPARE(_encoder->calls.last(), QString("finish"));
        QVERIFY(_encoder->frames.isEmpty());
        QCOMPARE(filesIn(videos()), QStringList());
        QCOMPARE(filesIn(thumbnails()), QStringList());
    }

    // Past a tiny memory budget the queue waits in a file beside the captures:
    // every frame still reaches the encoder, in order, with its own time, and the
    // file is gone once the queue has drained and on every way out of a stop.
    void queueBeyondItsBudgetWaitsOnDisk_data() {
        QTest::addColumn<QString>("finishError");
        QTest::newRow("saved") << QString();
        QTest::newRow("finish fails") << QString("Finalize failed 0x80004005");
    }
    void queueBeyondItsBudgetWaitsOnDisk() {
        QFETCH(QString, finishError);
        _encoder->appendDelay = 3ms;
        _encoder->finishError = finishError;
        WifiJpegVideoRecorder::Options small = options(&_clock);
        small.queueMemoryBudget = 3 * numberedJpeg(0).size();
        const auto rec = WifiJpegVideoRecorder::create(_encoder, small);
        connect(&_source, &FrameSource::rawFrame, rec.get(), &WifiJpegVideoRecorder::addFrame);
        // The file may have no name (Linux); where it has one, it is in the capture root.
        const auto filesInRoot = [&] { return QDir(captureRoot()).entryList(QDir::Files | QDir::Hidden); };

        test::runTask(rec->start(numberedJpeg(0)));
        for (int i = 1; i < 30; ++i) {
            _clock.advance(50ms);
            emit _source.rawFrame(numberedJpeg(i));
        }
        QVERIFY(rec->pendingFrameCount() > 20);
        QVERIFY(rec->spilledFrameCount() > 15);
        QVERIFY(rec->queuedBytesInMemory() <= small.queueMemoryBudget);
        // Once the encoder has caught up, nothing is left on disk.
        QTRY_COMPARE(rec->pendingFrameCount(), 0);
        QCOMPARE(rec->spilledFrameCount(), 0);
        QCOMPARE(filesInRoot(), QStringList());
        emitFrames(30, 40);
        QVERIFY(rec->spilledFrameCount() > 0);

        const auto result = stopOutcome(rec);
        QCOMPARE(result.error, finishError);
        QCOMPARE(frameNumbers(_encoder->frames), range(0, 40));
        QCOMPARE(*_encoder->times[29], Micros(29 * 50ms));
        QCOMPARE(rec->spilledFrameCount(), 0);
        QCOMPARE(rec->queuedBytesInMemory(), 0);
        QCOMPARE(filesInRoot(), QStringList());
    }

    // The owner may start stop() without waiting and let go of the recorder (as a
    // disposed source does), even after its stream client is gone: the file is
    // still finished with every frame.
    void stopOutlivesTheOwner() {
        _encoder->appendDelay = 2ms;
        auto source = std::make_unique<FrameSource>();
        auto rec = recorder();
        connect(source.get(), &FrameSource::rawFrame, rec.get(), &WifiJpegVideoRecorder::addFrame);
        test::runTask(rec->start(numberedJpeg(0)));
        for (int i = 1; i < 10; ++i)
            emit source->rawFrame(numberedJpeg(i));
        source.reset();
        std::weak_ptr<WifiJpegVideoRecorder> alive = rec;
        spawn(rec->stop(), "test stop");
        rec.reset();
        QVERIFY(!alive.expired());
        QTRY_COMPARE(_encoder->calls.count("finish"), 1);
        QCOMPARE(frameNumbers(_encoder->frames), range(0, 10));
        QTRY_VERIFY(alive.expired());
    }

    // No frame is taken after stop, also from a feed that keeps emitting.
    void framesAfterStopAreNotTaken() {
        const auto rec = recorder();
        test::runTask(rec->start(numberedJpeg(0)));
        QVERIFY(stopOutcome(rec).ok());
        emitFrames(1, 4);
        QCOMPARE(rec->pendingFrameCount(), 0);
        test::spinFor(50ms);
        QCOMPARE(_encoder->frames.size(), 1);
    }

    // A start that comes while a stop still writes its file waits for it instead
    // of cutting it short.
    void startWaitsForAStopStillFinishing() {
        _encoder->appendDelay = 5ms;
        const auto rec = recorder();
        test::runTask(rec->start(numberedJpeg(0)));
        emitFrames(1, 10);
        auto stopping = captureOutcome(rec->stop());
        QVERIFY(test::runTask(captureOutcome(rec->start(numberedJpeg(20)))).ok());
        QVERIFY(test::runTask(std::move(stopping)).ok());
        QVERIFY(rec->isRecording());
        QVERIFY(stopOutcome(rec).ok());
        QStringList expected{"setup"};
        for (int i = 0; i < 10; ++i)
            expected << "append";
        expected << "finish"
                 << "setup"
                 << "append"
                 << "finish";
        QCOMPARE(_encoder->calls, expected);
        QCOMPARE(frameNumbers(_encoder->frames), range(0, 10) + QList<int>{20});
    }

    // Through the real channel and encoder service: the file holds exactly the
    // frames recorded, not the paused ones.
    void frameCountIsWhatTheFileHolds() {
        BinaryMessenger messenger;
        RgbaH264EncoderService service(&messenger);
        const auto rec = WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(&messenger), options());
        connect(&_source, &FrameSource::rawFrame, rec.get(), &WifiJpegVideoRecorder::addFrame);
        test::runTask(rec->start(numberedJpeg(0, 160, 120)));
        for (int i = 1; i < 12; ++i) {
            if (i == 5)
                rec->pause();
            if (i == 8)
                rec->resume();
            emit _source.rawFrame(numberedJpeg(i, 160, 120));
        }
        const auto result = stopOutcome(rec);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE((*result.value)->frameCount, 9);
        const test::Mp4Facts facts = test::probeMp4((*result.value)->path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.frames(), 9);
        QCOMPARE(facts.width, 160);
        QCOMPARE(facts.height, 120);
    }

    // Every frame from the first one on is in the file, also those that arrive
    // while the file is still being opened (however slow that is) and those that
    // come before a pause.
    void everyFrameFromTheFirstIsRecorded_data() {
        QTest::addColumn<int>("setupMs");
        QTest::addColumn<int>("duringStart"); // frames sent while the start is under way
        QTest::addColumn<int>("afterStart");
        QTest::newRow("nothing during the start") << 1 << 0 << 5;
        QTest::newRow("a burst during the start") << 1 << 6 << 5;
        QTest::newRow("a slow disk: 30 frames during the start") << 200 << 30 << 5;
        QTest::newRow("only frames during the start") << 50 << 8 << 0;
    }
    void everyFrameFromTheFirstIsRecorded() {
        QFETCH(int, setupMs);
        QFETCH(int, duringStart);
        QFETCH(int, afterStart);
        _encoder->setupDelay = std::chrono::milliseconds(setupMs);
        const auto rec = recorder();
        auto start = captureOutcome(rec->start(numberedJpeg(0)));
        emitFrames(1, 1 + duringStart);
        QVERIFY(!rec->isRecording());
        QVERIFY(test::runTask(std::move(start)).ok());
        emitFrames(1 + duringStart, 1 + duringStart + afterStart);
        const auto result = stopOutcome(rec);
        QVERIFY2(result.ok(), qPrintable(result.error));
        const int sent = 1 + duringStart + afterStart;
        QCOMPARE((*result.value)->frameCount, sent);
        QCOMPARE(frameNumbers(_encoder->frames), range(0, sent));
        // Stamped on one clock from the first frame on, in order.
        QCOMPARE(_encoder->times.front(), std::optional<Micros>(Micros{0}));
        QVERIFY(std::is_sorted(_encoder->times.begin(), _encoder->times.end()));
    }

    // A file that can no longer be written ends the recording at once: the owner
    // is told, later frames are not taken, and the stop keeps the file as it
    // stands, saying why it ended early.
    void writeFailureEndsTheRecordingAndKeepsTheFile() {
        _encoder->writeFailsAt = 3;
        const auto rec = recorder();
        QStringList told;
        connect(rec.get(), &WifiJpegVideoRecorder::writeFailed, this, [&](const QString& t) { told << t; });
        test::runTask(rec->start(numberedJpeg(0)));
        emitFrames(1, 4);
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.front(), QString("Could not write the video: the disk is full 0xFFFFFFE4"));
        emitFrames(4, 8);
        QCOMPARE(rec->pendingFrameCount(), 0);
        const StopFailure failure = test::runTask(stopFailure(rec));
        QCOMPARE(failure.text, told.front());
        QVERIFY(failure.kept.has_value());
        QCOMPARE(failure.kept->frameCount, 3);
        QVERIFY(QFileInfo::exists(failure.kept->path));
        QCOMPARE(_encoder->calls.count("append"), 4);
        QCOMPARE(_encoder->calls.count("finish"), 1);
        QCOMPARE(told.size(), 1);
    }

    // Three recorders (three windows) starting in the same second each get their
    // own file, and each file plays with its own frames.
    void simultaneousRecordingsGetTheirOwnFiles() {
        struct Window {
            BinaryMessenger messenger;
            std::unique_ptr<RgbaH264EncoderService> service;
            std::shared_ptr<WifiJpegVideoRecorder> recorder;
        };
        std::vector<std::unique_ptr<Window>> windows;
        for (int w = 0; w < 3; ++w) {
            auto window = std::make_unique<Window>();
            window->service = std::make_unique<RgbaH264EncoderService>(&window->messenger);
            window->recorder =
                WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(&window->messenger), options(&_clock));
            windows.push_back(std::move(window));
        }
        std::vector<QCoro::Task<Outcome<bool>>> pending;
        for (int w = 0; w < 3; ++w)
            pending.push_back(captureOutcome(windows[size_t(w)]->recorder->start(numberedJpeg(w, 160, 120))));
        for (auto& start : pending)
            QVERIFY(test::runTask(std::move(start)).ok());
        for (int i = 1; i < 10; ++i) {
            for (int w = 0; w < 3; ++w)
                windows[size_t(w)]->recorder->addFrame(numberedJpeg(w, 160, 120));
        }
        QSet<QString> paths;
        for (int w = 0; w < 3; ++w) {
            const auto result = stopOutcome(windows[size_t(w)]->recorder);
            QVERIFY2(result.ok(), qPrintable(result.error));
            paths << (*result.value)->path;
            QList<int> levels;
            const test::Mp4Facts facts = test::probeMp4((*result.value)->path, [&](const QImage& luma) {
                levels << qRound((luma.pixelColor(80, 60).red() - 16) * 255.0 / 219.0);
            });
            QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
            QCOMPARE(facts.frames(), 10);
            for (int level : levels)
                QVERIFY2(std::abs(level - (20 + 5 * w)) <= 3, qPrintable(QString::number(level)));
        }
        QCOMPARE(paths.size(), 3);
        QCOMPARE(filesIn(videos()).size(), 3);
    }

    // Each frame is shown when it arrived on the recording clock, so the file
    // lasts as long as the recording whatever the stream's rate, holds every
    // frame in time order, and a pause leaves no gap.
    void videoPlaysAtTheRecordedPace_data() {
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("pauseBefore"); // frame number; 0 for none
        QTest::newRow("30 frames/s") << 30 << 0;
        QTest::newRow("8 frames/s") << 8 << 0;
        QTest::newRow("30 frames/s, paused 2 s") << 30 << 150;
    }
    void videoPlaysAtTheRecordedPace() {
        QFETCH(int, fps);
        QFETCH(int, pauseBefore);
        BinaryMessenger messenger;
        RgbaH264EncoderService service(&messenger);
        const auto rec =
            WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(&messenger), options(&_clock));
        connect(&_source, &FrameSource::rawFrame, rec.get(), &WifiJpegVideoRecorder::addFrame);

        const int frames = 10 * fps;
        test::runTask(rec->start(numberedJpeg(0, 160, 120)));
        feedAtRate(*rec, fps, 1, frames, pauseBefore, 2s,
                   [](int i) { return numberedJpeg(i % 40, 160, 120); });
        const auto result = stopOutcome(rec);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE((*result.value)->duration, Micros(10s));
        QCOMPARE((*result.value)->frameCount, frames);

        const test::Mp4Facts facts = test::probeMp4((*result.value)->path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.frames(), frames);
        QVERIFY2(std::abs(facts.durationSeconds - 10.0) < 0.002,
                 qPrintable(QString::number(facts.durationSeconds)));
        std::vector<double> shown = facts.frameSeconds;
        std::sort(shown.begin(), shown.end());
        QVERIFY(shown == facts.frameSeconds); // presentation order is arrival order
        for (int k = 0; k < frames; ++k) {
            QVERIFY2(std::abs(facts.frameSeconds[size_t(k)] - double(k) / fps) < 0.0001,
                     qPrintable(QString("frame %1 at %2").arg(k).arg(facts.frameSeconds[size_t(k)])));
        }
    }

    // 140 frames at 14 frames/s through the real channel and service make a 10 s
    // H.264 Main MP4 at 14 frames/s that decodes without a complaint.
    void recordsAPlayableTenSecondVideo() {
        BinaryMessenger messenger;
        RgbaH264EncoderService service(&messenger);
        const auto rec =
            WifiJpegVideoRecorder::create(RgbaMp4Encoder::platform(&messenger), options(&_clock));
        connect(&_source, &FrameSource::rawFrame, rec.get(), &WifiJpegVideoRecorder::addFrame);
        QList<QByteArray> frames;
        for (int i = 0; i < 14; ++i) {
            QImage image = test::gradientImage(640, 480);
            QPainter(&image).fillRect(i * 40, 100, 80, 80, Qt::red);
            frames << test::encodeJpeg(image);
        }
        test::runTask(rec->start(frames[0]));
        feedAtRate(*rec, 14, 1, 140, 0, 0s, [&](int i) { return frames[i % frames.size()]; });
        const auto result = stopOutcome(rec);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE((*result.value)->frameCount, 140);

        const QString path = (*result.value)->path;
        const test::Mp4Facts facts = test::probeMp4(path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.codec, QString("h264"));
        QCOMPARE(facts.profile, 77); // Main
        QCOMPARE(facts.frameRate.num, 14);
        QCOMPARE(facts.frameRate.den, 1);
        QCOMPARE(facts.frames(), 140);
        QVERIFY2(std::abs(facts.durationSeconds - 10.0) < 0.002,
                 qPrintable(QString::number(facts.durationSeconds)));
        QCOMPARE(facts.width, 640);
        QCOMPARE(facts.height, 480);
        const test::FfmpegCheck check = test::decodeWithFfmpeg(path);
        QCOMPARE(check.exitCode, 0);
        QCOMPARE(check.output, QString());
    }
};

QTEST_GUILESS_MAIN(TestWifiJpegVideoRecorder)
#include "tst_wifi_jpeg_video_recorder.moc"
