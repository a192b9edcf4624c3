// ctest-label: unit
#include "core/media/jpeg_i420_converter.h"
#include "core/platform/host_services.h"
#include "mp4_probe.h"
#include "rgba_h264_encoder_service.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace ivro;

namespace {

// Drives an H.264 encoder service through its message channel and checks two things: the reply to
// each call and the MP4 file left on disk. A test builds a Service fixture, whose helpers pack
// arguments into maps and send them through call(), which waits for the reply. An encoding runs as
// setup, then frames, then finish; several tests break that order on purpose to see which state
// the service is left in. The finished files are read back with probeMp4, and some are also
// decoded with ffmpeg. The tests share one temporary folder, so each encoding whose file is
// examined needs a name of its own.
const QString kChannel = QString::fromLatin1(kRgbaH264ChannelName);

// One channel call and the exact reply it must get. The steps of a row run in order on one
// service, so a later step sees the state that the earlier ones left.
struct Step {
    QString method;
    EncodableValue arguments;
    MethodResult expected;
};

// Text for failure messages. The Error case leaves the switch for the shared return below; details
// are only mentioned, not printed.
QString describe(const MethodResult& result) {
    switch (result.kind()) {
    case MethodResult::Kind::Success:
        return "success";
    case MethodResult::Kind::NotImplemented:
        return "not implemented";
    case MethodResult::Kind::Error:
        break;
    }
    // The three texts go in through one arg() call, so a "%1" inside an error message is not taken
    // for a placeholder, as it would be with chained calls.
    return QString("error (%1, %2%3)")
        .arg(result.errorCode(), result.errorMessage(), result.errorDetails() ? ", with details" : "");
}

// Waits for the reply before returning, so calls made through it never overlap. A test that needs
// several calls in flight has to use the messenger directly.
MethodResult call(BinaryMessenger& messenger, const QString& method, EncodableValue arguments = {}) {
    return test::runTask(messenger.invokeMethod(kChannel, MethodCall(method, std::move(arguments))));
}

// Valid settings that a test can spoil one key at a time. There is no "frameFormat" key, and
// without it the service expects RGBA frames under "rawRgba".
EncodableMap setupArguments(const QString& path, int width = 16, int height = 16, int fps = 14) {
    return {
        {"width", width}, {"height", height}, {"fps", fps}, {"videoBitrate", 2500000}, {"filepath", path}};
}

// Carries no "timeUs", so a frame sent this way is timed by its place in the stream.
EncodableMap frameArguments(QByteArray rgba) {
    return {{"rawRgba", std::move(rgba)}};
}

// Four bytes per pixel, alpha included, all set to the same level: 16×16 gives 1024 bytes. The
// cast comes first so that the product is computed in qsizetype, not int.
QByteArray grey(int width, int height, char level = '\x80') {
    return QByteArray(qsizetype(width) * height * 4, level);
}

// A frame of noise, different for every `seed`: the encoder spends its whole
// bit rate on it.
QByteArray noise(int width, int height, int seed) {
    QByteArray rgba(qsizetype(width) * height * 4, '\0');
    // The arithmetic is unsigned and wraps at 32 bits. The + 1 keeps seed 0 from starting at state
    // 0; it starts at 1.
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (char& byte : rgba) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after very few steps,
        // which an encoder could compress.
        byte = char(state >> 24);
    }
    return rgba;
}

MethodResult ok() {
    return MethodResult::success();
}

MethodResult failed(const char* code, const char* message) {
    return MethodResult::error(code, message);
}

// Fixture: the service on a real messenger, files in a temporary folder.
struct Service {
    // Declared before the service, which holds a pointer to it: members are destroyed in reverse
    // order, so the messenger outlives the service.
    BinaryMessenger messenger;
    // Held by pointer so that a test can destroy the service early and still call through the
    // messenger.
    std::unique_ptr<RgbaH264EncoderService> service = std::make_unique<RgbaH264EncoderService>(&messenger);

    MethodResult setup(const QString& path, int width = 16, int height = 16, int fps = 14) {
        return call(messenger, "setup", setupArguments(path, width, height, fps));
    }
    MethodResult append(QByteArray rgba) { return call(messenger, "appendVideoFrame", frameArguments(rgba)); }
    MethodResult finish() { return call(messenger, "finish"); }

    // A whole encoding in one call. It stops at the first refused call and returns false without
    // sending finish, so the encoding may then still be open. With no frame given it makes grey
    // ones whose level rises by 7 (0, 7, 14, ...), so that neighbouring frames differ.
    bool encode(const QString& path, int width, int height, int frames, const QByteArray& rgba = {}) {
        if (!setup(path, width, height).isSuccess())
            return false;
        for (int i = 0; i < frames; ++i) {
            if (!append(rgba.isEmpty() ? grey(width, height, char(i * 7)) : rgba).isSuccess())
                return false;
        }
        return finish().isSuccess();
    }

    // The same sequence for planar frames: the format is named at setup and the frames travel
    // under "rawI420". The same picture is sent for each frame.
    bool encodeI420(const QString& path, int width, int height, int frames, const QByteArray& i420) {
        EncodableMap arguments = setupArguments(path, width, height);
        arguments.insert("frameFormat", QStringLiteral("i420"));
        if (!call(messenger, "setup", arguments).isSuccess())
            return false;
        for (int i = 0; i < frames; ++i) {
            if (!call(messenger, "appendVideoFrame", EncodableMap{{"rawI420", i420}}).isSuccess())
                return false;
        }
        return finish().isSuccess();
    }
};

} // namespace

// One object runs all the slots, so the folder and the mount flag last from test to test, while
// the services are made anew inside each test or row. A slot ending in _data supplies the rows for
// the slot of the same name.
class TestRgbaH264EncoderService : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // True only when both steps in initTestCase succeed. Otherwise the full-disk test is skipped
    // instead of failing.
    bool _privateMounts = false;
    QString file(const QString& name) const { return _dir.filePath(name + ".mp4"); }

private slots:
    // Runs once before the tests. The new namespace holds for this thread and the threads it
    // starts later, so it must exist before any service does. Making "/" private keeps later
    // mounts from spreading back to the system. The && matters: if unshare fails, mount must not
    // run, or it would change the system's own mount tree. Both steps need privileges.
    void initTestCase() {
        QVERIFY(_dir.isValid());
        // Small disks of our own: mounted in this process's own namespace, seen
        // by nobody else, gone with the process.
        _privateMounts =
            unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    // Every reply of the channel, call by call. framesInFile: frames the row's file
    // must hold afterwards (-1: no file is looked at).
    void replies_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("framesInFile");
        const QByteArray frame = grey(16, 16);
        // The row's name is also its file name. A row that gives a frame count must therefore pass
        // the same name to setup or setupI420, or the check would look at a file nobody wrote.
        const auto row = [&](const char* name, QList<Step> steps, int frames = -1) {
            QTest::newRow(name) << steps << file(name) << frames;
        };
        const auto setup = [&](const char* name, MethodResult expected = ok()) {
            return Step{"setup", setupArguments(file(name)), expected};
        };
        // Valid arguments with one key replaced, or removed when the value is null. These rows
        // share one file name, so its content is never examined; a frame count given beside such a
        // step refers to the row's own file.
        const auto setupWith = [&](const char* key, EncodableValue value, MethodResult expected) {
            EncodableMap arguments = setupArguments(file("replaced-arguments"));
            if (value.isNull())
                arguments.remove(key);
            else
                arguments.insert(key, value);
            return Step{"setup", arguments, expected};
        };
        // Expects success. Rows where the same call must fail reuse its method and arguments with
        // another expected reply.
        const Step append{"appendVideoFrame", frameArguments(frame), ok()};
        const Step finish{"finish", {}, ok()};
        const MethodResult invalidSetup =
            failed("setup_failed", "Could not start the video: invalid settings or frame size 0x80070057");
        const MethodResult noEncoding =
            failed("append_failed", "Could not add the frame: no video is open 0x8000FFFF");

        row("setup with a list",
            {{"setup", EncodableList{16, 16}, failed("bad_args", "setup requires a map")}});
        // No encoding is open here, yet the reply is bad_args and not append_failed: the shape of
        // the arguments is checked before the state.
        row("append with a list", {{"appendVideoFrame", EncodableList{frame},
                                    failed("bad_args", "appendVideoFrame requires a map")}});
        // A refused argument does not end the encoding: the next frame is accepted and is the only
        // one in the file.
        row("rawRgba as text",
            {setup("rawRgba as text"),
             {"appendVideoFrame", EncodableMap{{"rawRgba", "pixels"}}, failed("bad_args", "rawRgba missing")},
             append,
             finish},
            1);
        // The missing key, too, is reported ahead of the missing encoding.
        row("rawRgba absent",
            {{"appendVideoFrame", EncodableMap{{"rgba", frame}}, failed("bad_args", "rawRgba missing")}});
        // 1023 bytes where 16 × 16 × 4 = 1024 are needed.
        row("frame one byte short leaves the encoding open",
            {setup("frame one byte short leaves the encoding open"),
             {"appendVideoFrame", frameArguments(frame.left(frame.size() - 1)),
              failed("append_failed", "Could not add the frame: invalid settings or frame size 0x80070057")},
             append,
             finish},
            1);
        row("frame one byte long",
            {setup("frame one byte long"),
             {"appendVideoFrame", frameArguments(frame + 'x'),
              failed("append_failed", "Could not add the frame: invalid settings or frame size 0x80070057")},
             append,
             finish},
            1);
        // I420 frames: 16×16 luma and two 8×8 chroma planes, under their own name.
        const QByteArray i420(16 * 16 + 2 * 8 * 8, char(0x80));
        // 256 luma bytes and 2 × 64 chroma bytes, 384 in all.
        const Step i420Append{"appendVideoFrame", EncodableMap{{"rawI420", i420}}, ok()};
        const auto setupI420 = [&](const char* name) {
            EncodableMap arguments = setupArguments(file(name));
            arguments.insert("frameFormat", QStringLiteral("i420"));
            return Step{"setup", arguments, ok()};
        };
        row("I420 frames", {setupI420("I420 frames"), i420Append, i420Append, finish}, 2);
        // The format chosen at setup decides which key is read. The bytes have the right size for
        // I420, but under the other name they count as missing.
        row("I420 frame under the RGBA name",
            {setupI420("I420 frame under the RGBA name"),
             {"appendVideoFrame", EncodableMap{{"rawRgba", i420}}, failed("bad_args", "rawI420 missing")},
             i420Append,
             finish},
            1);
        // 1024 bytes under the right name, where an I420 frame of this size has 384: now the size
        // is refused, not the key.
        row("RGBA-sized frame in an I420 encoding",
            {setupWith("frameFormat", "i420", ok()),
             {"appendVideoFrame", EncodableMap{{"rawI420", frame}},
              failed("append_failed", "Could not add the frame: invalid settings or frame size 0x80070057")},
             finish});
        row("unknown frame format",
            {setupWith("frameFormat", "nv21", failed("bad_args", "unknown frameFormat"))});
        row("append before any setup", {{append.method, append.arguments, noEncoding}});
        row("append after finish",
            {setup("append after finish"), append, finish, {append.method, append.arguments, noEncoding}}, 1);
        // Finishing with nothing open succeeds and leaves the finished file as it was.
        row("finish twice", {setup("finish twice"), append, finish, finish}, 1);
        row("finish without setup ignores its argument", {{"finish", EncodableList{1, 2}, ok()}});
        row("unknown method", {{"pause", EncodableMap{}, MethodResult::notImplemented()}});
        // The failing setup names another file. The first file must still hold its two frames, so
        // even a refused setup finalizes the encoding that was open, and no new one takes its
        // place.
        row("fps 0 closes the open encoding",
            {setup("fps 0 closes the open encoding"),
             append,
             append,
             setupWith("fps", 0, invalidSetup),
             {append.method, append.arguments, noEncoding}},
            2);
        row("width 1", {setupWith("width", 1, invalidSetup)});
        row("height 1", {setupWith("height", 1, invalidSetup)});
        row("empty path", {setupWith("filepath", "", invalidSetup)});
        // The bytes would spell a usable path, but only a text value is accepted.
        row("path that is not text", {setupWith("filepath", QByteArray("/tmp/x.mp4"), invalidSetup)});
        row("missing fps counts as 0", {setupWith("fps", {}, invalidSetup)});
        row("double width counts as 0", {setupWith("width", 16.0, invalidSetup)});
        // 2^32 + 16 has the low bits 16. The 1024-byte frame that follows is accepted, which shows
        // that the width in use really is 16.
        row("64-bit width uses its low 32 bits",
            {setupWith("width", (qint64(1) << 32) + 16, ok()), append, finish});
        row("64-bit width of low bits 1", {setupWith("width", (qint64(1) << 32) + 1, invalidSetup)});
        // The file cannot be created: the library's code (ENOENT) behind the prefix.
        row("folder does not exist",
            {{"setup", setupArguments(_dir.filePath("no-such-folder/x.mp4")),
              failed("setup_failed", "Could not start the video: the folder is missing 0xFFFFFFFE")}});
    }
    // Plays a row's steps on a fresh service and stops at the first reply that differs. The file
    // is probed while the service is still alive, so it has to be complete by the last reply and
    // not only after destruction.
    void replies() {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, path);
        QFETCH(int, framesInFile);
        Service s;
        for (int i = 0; i < steps.size(); ++i) {
            const MethodResult reply = call(s.messenger, steps[i].method, steps[i].arguments);
            QVERIFY2(reply == steps[i].expected,
                     qPrintable(QString("step %1 (%2): got %3, expected %4")
                                    .arg(i)
                                    .arg(steps[i].method, describe(reply), describe(steps[i].expected))));
        }
        if (framesInFile < 0)
            return;
        const test::Mp4Facts facts = test::probeMp4(path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.frames(), framesInFile);
    }

    // Main-profile H.264 in MP4, frame k shown at k / 14 s whatever the time
    // between the calls, as many frames as appended.
    void writesMainProfileVideoTimedByFrameCount_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("seconds");
        QTest::newRow("14 frames") << 64 << 48 << 14 << 0.99999;
        QTest::newRow("140 frames") << 320 << 240 << 140 << 10.0;
        QTest::newRow("14 frames at 1280x720") << 1280 << 720 << 14 << 0.99999;
    }
    void writesMainProfileVideoTimedByFrameCount() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, frames);
        QFETCH(double, seconds);
        // Size and frame count are part of the name, so that the rows do not overwrite each
        // other's files.
        const QString path = file(QString("timed-%1x%2-%3").arg(width).arg(height).arg(frames));
        Service s;
        QVERIFY(s.setup(path, width, height).isSuccess());
        for (int i = 0; i < frames; ++i) {
            // 300 ms is more than four frame times at 14 fps. Timed by the clock, the second frame
            // would appear at 0.3 s or later instead of at 1/14 ≈ 0.071 s.
            if (i == 1)
                test::spinFor(std::chrono::milliseconds(300)); // a stall in the stream changes nothing
            QVERIFY(s.append(grey(width, height, char(i * 5))).isSuccess());
        }
        QVERIFY(s.finish().isSuccess());

        const test::Mp4Facts facts = test::probeMp4(path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QVERIFY(facts.container.contains("mp4"));
        QCOMPARE(facts.codec, QString("h264"));
        QCOMPARE(facts.profile, 77); // Main
        QCOMPARE(facts.width, width);
        QCOMPARE(facts.height, height);
        QCOMPARE(facts.frameRate.num, 14);
        QCOMPARE(facts.frameRate.den, 1);
        QCOMPARE(facts.sampleAspect.num, 1);
        QCOMPARE(facts.sampleAspect.den, 1);
        QCOMPARE(facts.fieldOrder, AV_FIELD_PROGRESSIVE);
        QCOMPARE(facts.frames(), frames);
        QVERIFY2(std::abs(facts.durationSeconds - seconds) < 0.002,
                 qPrintable(QString::number(facts.durationSeconds)));
        for (int k = 0; k < frames; ++k)
            QVERIFY2(std::abs(facts.frameSeconds[size_t(k)] - k / 14.0) < 0.001,
                     qPrintable(QString::number(k)));
        // A second opinion from a full decode: ffmpeg must print nothing and exit with 0. The
        // output is compared first, so a complaint shows up in the test log.
        const test::FfmpegCheck check = test::decodeWithFfmpeg(path);
        QCOMPARE(check.output, QString());
        QCOMPARE(check.exitCode, 0);
    }

    void secondSetupFinalizesTheFirstFile() {
        Service s;
        QVERIFY(s.setup(file("first")).isSuccess());
        for (int i = 0; i < 3; ++i)
            QVERIFY(s.append(grey(16, 16)).isSuccess());
        // No finish comes before this. The other size shows that the second encoding takes its own
        // settings and keeps nothing of the first.
        QVERIFY(s.setup(file("second"), 32, 32).isSuccess());
        for (int i = 0; i < 5; ++i)
            QVERIFY(s.append(grey(32, 32)).isSuccess());
        QVERIFY(s.finish().isSuccess());
        QCOMPARE(test::probeMp4(file("first")).frames(), 3);
        QCOMPARE(test::probeMp4(file("second")).frames(), 5);
        QCOMPARE(test::probeMp4(file("second")).width, 32);
    }

    // Frames given a time are shown then, in 1/90000 s steps; a time equal to or
    // before the previous frame's becomes the next tick, so time never goes
    // backwards. The last frame lasts until the end time, or without one as long
    // as the frame before it.
    void framesAreShownAtTheirTimes_data() {
        QTest::addColumn<QList<qint64>>("timesUs");
        QTest::addColumn<qint64>("endTimeUs"); // -1: finish without one
        QTest::addColumn<QList<double>>("shownAt");
        QTest::addColumn<double>("seconds");
        // 33333 µs is 2999.97 ticks, so the frame lands on tick 3000, a third of a microsecond
        // late and well inside the tolerance.
        QTest::newRow("30 frames/s gaps") << QList<qint64>{0, 33333, 66667, 100000} << qint64(133333)
                                          << QList<double>{0, 33333 / 1e6, 66667 / 1e6, 0.1} << 0.133333;
        // The last gap, 0.75 s, is used again for the last frame: 1.0 + 0.75 = 1.75 s.
        QTest::newRow("uneven, no end time")
            << QList<qint64>{0, 250000, 1000000} << qint64(-1) << QList<double>{0, 0.25, 1.0} << 1.75;
        // 100000 µs is tick 9000. The repeated time becomes 9001 and the earlier one, 50000 µs,
        // becomes 9002; 200000 µs is tick 18000 and stays as given.
        QTest::newRow("same and earlier times")
            << QList<qint64>{0, 100000, 100000, 50000, 200000} << qint64(300000)
            << QList<double>{0, 0.1, 0.1 + 1 / 90000.0, 0.1 + 2 / 90000.0, 0.2} << 0.3;
        // An end time before the last frame counts as none: the frame at 0.5 s lasts another 0.5
        // s, 1.0 s in all.
        QTest::newRow("end before the last frame")
            << QList<qint64>{0, 500000} << qint64(400000) << QList<double>{0, 0.5} << 1.0;
    }
    void framesAreShownAtTheirTimes() {
        QFETCH(QList<qint64>, timesUs);
        QFETCH(qint64, endTimeUs);
        QFETCH(QList<double>, shownAt);
        QFETCH(double, seconds);
        // The row names cannot serve as file names, since one contains a slash, so their hash is
        // used.
        const QString path = file(QString("at-times-%1").arg(qHash(QString(QTest::currentDataTag()))));
        Service s;
        QVERIFY(s.setup(path).isSuccess());
        for (int i = 0; i < timesUs.size(); ++i) {
            EncodableMap arguments = frameArguments(grey(16, 16, char(i * 40)));
            arguments.insert("timeUs", std::int64_t(timesUs[i]));
            QVERIFY(call(s.messenger, "appendVideoFrame", arguments).isSuccess());
        }
        // A null value stands for finish without arguments; otherwise the end time goes in a map.
        const EncodableValue finishArguments =
            endTimeUs < 0 ? EncodableValue()
                          : EncodableValue(EncodableMap{{"endTimeUs", std::int64_t(endTimeUs)}});
        QVERIFY(call(s.messenger, "finish", finishArguments).isSuccess());

        const test::Mp4Facts facts = test::probeMp4(path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.frames(), int(shownAt.size()));
        for (int i = 0; i < shownAt.size(); ++i) {
            // Half a tick, about 5.6 µs, so a frame placed on the neighbouring tick fails.
            QVERIFY2(
                std::abs(facts.frameSeconds[size_t(i)] - shownAt[i]) < 0.5 / 90000,
                qPrintable(QString("frame %1 at %2").arg(i).arg(facts.frameSeconds[size_t(i)], 0, 'f', 6)));
        }
        // The container states its length in milliseconds.
        QVERIFY2(std::abs(facts.durationSeconds - seconds) <= 0.001,
                 qPrintable(QString::number(facts.durationSeconds)));
    }

    // The 16×15 frame is 960 bytes, not 1024, and is refused. If it had used up a time slot, the
    // first accepted frame would not be at 0.
    void refusedFrameUsesNoTimeStamp() {
        Service s;
        QVERIFY(s.setup(file("refused")).isSuccess());
        QVERIFY(s.append(grey(16, 15)).isError());
        QVERIFY(s.append(grey(16, 16)).isSuccess());
        QVERIFY(s.append(grey(16, 16)).isSuccess());
        QVERIFY(s.finish().isSuccess());
        const test::Mp4Facts facts = test::probeMp4(file("refused"));
        QCOMPARE(facts.frames(), 2);
        QCOMPARE(facts.frameSeconds.front(), 0.0);
    }

    void existingFileIsReplaced() {
        const QString path = file("replaced");
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 4 MiB of old content. If the service only wrote over the start of the file, the size
        // check at the end would find the rest.
        junk.write(QByteArray(4 << 20, 'J'));
        junk.close();
        Service s;
        QVERIFY(s.encode(path, 16, 16, 2));
        const test::Mp4Facts facts = test::probeMp4(path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.frames(), 2);
        QVERIFY(QFileInfo(path).size() < 1 << 20);
    }

    // Red stays red: the byte order R, G, B, A (or the planes Y, Cb, Cr) is read as
    // such, rows top to bottom.
    void coloursAndOrientationSurvive_data() {
        QTest::addColumn<bool>("i420");
        QTest::newRow("RGBA") << false;
        QTest::newRow("I420 from a JPEG") << true;
    }
    void coloursAndOrientationSurvive() {
        QFETCH(bool, i420);
        const int size = 64;
        const QString path = file(i420 ? "colours-i420" : "colours");
        Service s;
        if (i420) {
            // The same four colours, but taken through a JPEG and the app's own converter, so the
            // planes arrive as they would from a compressed picture.
            const QByteArray jpeg =
                test::encodeJpeg(test::quadrantImage(size, size, Qt::red, Qt::green, Qt::blue, Qt::white));
            QVERIFY(s.encodeI420(path, size, size, 3, jpegToI420(jpeg, size, size, nullptr)));
        } else {
            QVERIFY(s.encode(path, size, size, 3, test::quadrantFrame(size, size)));
        }
        const test::Mp4Facts facts = test::probeMp4(path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QVERIFY(!facts.firstFrameRgba.isEmpty());
        // The centres of the four 32×32 quadrants, away from the edges where compression mixes
        // colours. Swapped red and blue would show at the first point, and a picture upside down
        // would have blue there.
        const struct {
            int x, y;
            int r, g, b;
        } expected[] = {
            {16, 16, 255, 0, 0}, {48, 16, 0, 255, 0}, {16, 48, 0, 0, 255}, {48, 48, 255, 255, 255}};
        for (const auto& e : expected) {
            const QByteArray px = facts.rgbaAt(e.x, e.y);
            // char may be signed, and 255 would then read as -1.
            const int got[3] = {uchar(px[0]), uchar(px[1]), uchar(px[2])};
            const int want[3] = {e.r, e.g, e.b};
            for (int c = 0; c < 3; ++c)
                QVERIFY2(
                    std::abs(got[c] - want[c]) <= 24,
                    qPrintable(
                        QString("at %1,%2: %3 %4 %5").arg(e.x).arg(e.y).arg(got[0]).arg(got[1]).arg(got[2])));
        }
    }

    // A file that goes away while it is written (the file, or its folder) ends
    // the encoding at the next frame with a reason the user can act on; nothing
    // is left open, and the next encoding starts cleanly.
    void removedFileEndsTheEncoding_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("file removed")
            << false << "Could not write the video: the video file was removed 0x80070002";
        QTest::newRow("folder removed")
            << true << "Could not write the video: the folder was removed 0x80070003";
    }
    void removedFileEndsTheEncoding() {
        QFETCH(bool, folder);
        QFETCH(QString, message);
        // Each row gets a folder of its own, "removed-0" or "removed-1", because one row deletes
        // it whole and the shared folder has to survive.
        const QString where = _dir.filePath(QString("removed-%1").arg(folder));
        QVERIFY(QDir().mkpath(where));
        const QString path = where + "/video.mp4";
        Service s;
        QVERIFY(s.setup(path).isSuccess());
        QVERIFY(s.append(grey(16, 16)).isSuccess());
        QVERIFY(folder ? QDir(where).removeRecursively() : QFile::remove(path));
        const MethodResult reply = s.append(grey(16, 16));
        QCOMPARE(reply.errorCode(), QString("write_failed"));
        QCOMPARE(reply.errorMessage(), message);
        // The failed write has already closed the encoding, so this frame gets the ordinary reply
        // for no open video, finish has nothing to do, and the same service can encode again.
        QCOMPARE(s.append(grey(16, 16)).errorMessage(),
                 QString("Could not add the frame: no video is open 0x8000FFFF"));
        QVERIFY(s.finish().isSuccess());
        QVERIFY(s.encode(file("after-removal"), 16, 16, 2));
    }

    // A disk that fills while frames go in: the encoding ends at the frame that
    // found it full, saying so, and the file ends with its last complete
    // fragment (a second of video each), which plays without a complaint.
    void fullDiskKeepsEveryCompleteFragment_data() {
        QTest::addColumn<QString>("diskSize");
        QTest::addColumn<int>("minFrames");
        QTest::newRow("full within the first second") << "48k" << 0;
        // A fragment holds 14 frames at 14 fps, so 14 asks for at least one complete fragment and
        // 56 in the next row for four.
        QTest::newRow("full after a few seconds") << "1200k" << 14;
        QTest::newRow("full after many seconds") << "4m" << 56;
    }
    void fullDiskKeepsEveryCompleteFragment() {
        QFETCH(QString, diskSize);
        QFETCH(int, minFrames);
        if (!_privateMounts)
            QSKIP("needs a private mount namespace (root, as in the test script)");
        QTemporaryDir disk;
        QVERIFY(disk.isValid());
        QCOMPARE(mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", 0,
                       QByteArray("size=" + diskSize.toLatin1()).constData()),
                 0);
        // Declared after the folder and before the service, so on every way out the service goes
        // first, then the mount, then the folder. MNT_DETACH takes the mount away even if
        // something still uses it.
        const auto unmount =
            qScopeGuard([&] { umount2(QFile::encodeName(disk.path()).constData(), MNT_DETACH); });
        const QString path = disk.filePath("full.mp4");

        Service s;
        QVERIFY(s.setup(path, 320, 240).isSuccess());
        MethodResult reply = MethodResult::success();
        int sent = 0;
        // 14 × 120 = 1680 frames, two minutes of video, bound the loop in case the disk never
        // fills. The count includes the refused frame, because it is raised after the body.
        for (; sent < 14 * 120 && reply.isSuccess(); ++sent)
            reply = s.append(noise(320, 240, sent));
        QCOMPARE(reply.errorCode(), QString("write_failed"));
        QCOMPARE(reply.errorMessage(), QString("Could not write the video: the disk is full 0xFFFFFFE4"));
        QVERIFY(s.finish().isSuccess());

        const test::Mp4Facts facts = test::probeMp4(path);
        if (minFrames == 0) {
            // Nothing complete but the header: a file without a frame.
            QCOMPARE(facts.frames(), 0);
            return;
        }
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        // A multiple of 14 means that only whole fragments remain. The count must be below the
        // number sent, since at least the last frame was refused.
        QVERIFY2(facts.frames() >= minFrames && facts.frames() % 14 == 0 && facts.frames() < sent,
                 qPrintable(QString("%1 of %2 frames").arg(facts.frames()).arg(sent)));
        const test::FfmpegCheck check = test::decodeWithFfmpeg(path);
        QCOMPARE(check.exitCode, 0);
        QCOMPARE(check.output, QString());
    }

    // The host writes into the very file the app reserved: same file, never
    // removed and made again (which would free its name for another capture),
    // and a second writer on it is refused while the first one writes.
    void writesIntoTheReservedFile() {
        const QString path = file("reserved");
        QFile reserved(path);
        // NewOnly fails if the file exists, so the test starts from an empty file that it made
        // itself.
        QVERIFY(reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        reserved.close();
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

        Service first;
        QVERIFY(first.setup(path).isSuccess());
        QVERIFY(first.append(grey(16, 16)).isSuccess());
        struct stat during {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &during), 0);
        // The same inode number before and during the writing: the service opened the reserved
        // file and did not put a new one in its place.
        QCOMPARE(during.st_ino, before.st_ino);

        // A separate messenger and service, as a second recording would have. After its refusal
        // the first one must still accept a frame and finish with both.
        Service second;
        QCOMPARE(second.setup(path).errorMessage(),
                 QString("Could not start the video: another recording is writing the file 0x80070020"));
        QVERIFY(first.append(grey(16, 16)).isSuccess());
        QVERIFY(first.finish().isSuccess());
        const test::Mp4Facts facts = test::probeMp4(path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.frames(), 2);
        // Finished cleanly: a plain MP4 whose index comes before its frames.
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // "moov" marks the index and "mdat" the frame data. The check below finds no "moof", the
        // mark of a fragment, so finishing turned the fragmented file into a plain one.
        QVERIFY(bytes.indexOf("moov") >= 0 && bytes.indexOf("moov") < bytes.indexOf("mdat"));
        QCOMPARE(bytes.indexOf("moof"), -1);
        // Nothing of the rewrite is left beside it.
        QCOMPARE(QDir(_dir.path()).entryList(QStringList{".reserved*"}, QDir::Files | QDir::Hidden).size(),
                 0);
    }

    // Destroying the service with frames still on their way: every frame that got a
    // success reply is in a complete file, the rest are answered "channel_closed",
    // nobody waits forever.
    void destructionFinalizesWithCallsInFlight() {
        const QString path = file("destroyed");
        Service s;
        QVERIFY(s.setup(path, 320, 240).isSuccess());
        // Sized once and never grown, because the coroutines below keep references to its
        // elements.
        std::vector<std::optional<MethodResult>> replies(20);
        for (auto& reply : replies) {
            // Starts a call without waiting for it. The messenger and the slot are parameters and
            // not captures, since the lambda object is gone after this statement while the
            // coroutine goes on. Dropping the returned task does not stop it.
            [](BinaryMessenger& m, std::optional<MethodResult>& out) -> QCoro::Task<> {
                out = co_await m.invokeMethod(kChannel,
                                              MethodCall("appendVideoFrame", frameArguments(grey(320, 240))));
            }(s.messenger, reply);
        }
        // Waits for the first reply, so at least one frame has been answered when the service is
        // destroyed.
        QTRY_VERIFY(replies.front().has_value());
        s.service.reset();
        // Each call must be answered, one way or the other; a call left hanging makes this time
        // out.
        QTRY_VERIFY(std::all_of(replies.begin(), replies.end(), [](const auto& r) { return r.has_value(); }));

        int written = 0;
        for (const auto& reply : replies) {
            if (reply->isSuccess())
                ++written;
            else
                QCOMPARE(reply->errorCode(), BinaryMessenger::kChannelClosed);
        }
        const test::Mp4Facts facts = test::probeMp4(path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        // Equality works both ways: no frame reported as written is lost, and none is in the file
        // whose caller was told that the channel had closed.
        QCOMPARE(facts.frames(), written);
        // With the service gone nobody handles the channel, and the messenger, still alive, says
        // so.
        QVERIFY(call(s.messenger, "finish").isNotImplemented());
    }
};

// Needs no display: the tests only use an event loop, files and images in memory.
QTEST_GUILESS_MAIN(TestRgbaH264EncoderService)
#include "tst_rgba_h264_encoder_service.moc"
