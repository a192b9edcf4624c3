// ctest-label: unit
#include "core/media/channel_rgba_mp4_encoder.h"
#include "core/platform/host_services.h"
#include "mp4_probe.h"
#include "rgba_h264_encoder_service.h"
#include "testlib/test_support.h"

#include <QTemporaryDir>

using namespace ivro;

namespace {

// What a failed encoder operation raised.
struct Raised {
    // Stays false when the operation finishes normally, so a test must check it before it reads
    // anything into an empty code.
    bool thrown = false;
    // Set only together with thrown. It separates a call that nobody handles from an error the
    // host reported; code and message are then empty.
    bool notImplemented = false;
    QString code;
    QString message;
};

// Awaits the operation and turns the two channel exceptions into a plain value, so a test can run
// it with runTask and compare code and message afterwards. Any other exception passes through and
// is not mistaken for a host error.
QCoro::Task<Raised> raisedBy(QCoro::Task<> operation) {
    Raised raised;
    try {
        co_await std::move(operation);
    } catch (const MethodChannelError& e) {
        raised = {true, false, e.code(), e.message()};
    } catch (const MethodNotImplementedError&) {
        raised = {true, true, {}, {}};
    }
    co_return raised;
}

} // namespace

// Tests the encoder client against three counterparts: a handler that only records the calls, the
// real service for its error replies, and the real service again for a whole recording that is
// read back from disk. Client and service meet only through the BinaryMessenger they are both
// given.
class TestChannelRgbaMp4Encoder : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

private slots:
    // What goes over the channel: the setup map in its fixed key order with 32-bit
    // integers, the frame bytes shared rather than copied, finish without argument.
    void sendsTheCallsTheHostExpects() {
        BinaryMessenger messenger;
        std::vector<MethodCall> calls;
        // Stands in for the host. It keeps every call and always answers with success, so each
        // task completes and calls are accepted even after finish.
        messenger.setMethodCallHandler(kRgbaH264ChannelName, [&](const MethodCall& call) {
            calls.push_back(call);
            return MethodResult::success();
        });
        const auto encoder = RgbaMp4Encoder::platform(&messenger);
        // Four bytes per pixel, matching the 640 x 480 given to setup.
        const QByteArray frame(640 * 480 * 4, '\x20');
        test::runTask(encoder->setup(640, 480, 14, 2500000, QString("/captures/videos/Aufnahme ü.mp4")));
        test::runTask(encoder->appendVideoFrame(frame));
        test::runTask(encoder->finish());
        // A frame's time and the recording's end go as 64-bit microseconds.
        test::runTask(encoder->appendVideoFrame(frame, Micros(5000000123)));
        test::runTask(encoder->finish(Micros(5000040000)));

        QCOMPARE(int(calls.size()), 5);
        QCOMPARE(calls[0].method(), QString("setup"));
        const EncodableMap& setup = calls[0].arguments().toMap();
        QCOMPARE(setup.keys(), QStringList({"width", "height", "fps", "videoBitrate", "filepath"}));
        QCOMPARE(setup.value("width"), EncodableValue(640));
        QCOMPARE(setup.value("height"), EncodableValue(480));
        QCOMPARE(setup.value("fps"), EncodableValue(14));
        QCOMPARE(setup.value("videoBitrate"), EncodableValue(2500000));
        QCOMPARE(setup.value("filepath"), EncodableValue("/captures/videos/Aufnahme ü.mp4"));

        QCOMPARE(calls[1].method(), QString("appendVideoFrame"));
        const EncodableMap& append = calls[1].arguments().toMap();
        QCOMPARE(append.keys(), QStringList({"rawRgba"}));
        QCOMPARE(append.value("rawRgba").toBytes().constData(), frame.constData());

        QCOMPARE(calls[2].method(), QString("finish"));
        QVERIFY(calls[2].arguments().isNull());

        const EncodableMap& timed = calls[3].arguments().toMap();
        QCOMPARE(timed.keys(), QStringList({"rawRgba", "timeUs"}));
        // 5000000123 is above 2147483647, the largest 32-bit signed value, so a narrower integer
        // would change the time.
        QCOMPARE(timed.value("timeUs"), EncodableValue(std::int64_t(5000000123)));
        QCOMPARE(calls[4].method(), QString("finish"));
        QCOMPARE(calls[4].arguments().toMap().value("endTimeUs"), EncodableValue(std::int64_t(5000040000)));
    }

    // Error replies of the real service reach the caller with code and message.
    void raisesTheHostsErrors() {
        BinaryMessenger messenger;
        // Built on the same messenger as the encoder and declared after it, so the service is gone
        // before the messenger is destroyed.
        RgbaH264EncoderService service(&messenger);
        const auto encoder = RgbaMp4Encoder::platform(&messenger);

        // No setup came first, so the service has no video to add the frame to.
        Raised raised = test::runTask(raisedBy(encoder->appendVideoFrame(QByteArray(64, '\0'))));
        QVERIFY(raised.thrown);
        QCOMPARE(raised.code, QString("append_failed"));
        QCOMPARE(raised.message, QString("Could not add the frame: no video is open 0x8000FFFF"));

        // A frame rate of 0 is refused at setup; the other settings are ordinary.
        raised = test::runTask(raisedBy(encoder->setup(64, 48, 0, 2500000, _dir.filePath("fps0.mp4"))));
        QCOMPARE(raised.code, QString("setup_failed"));
        QCOMPARE(raised.message,
                 QString("Could not start the video: invalid settings or frame size 0x80070057"));

        // No host service at all: a distinct error, not an encoder failure.
        BinaryMessenger bare;
        raised = test::runTask(raisedBy(RgbaMp4Encoder::platform(&bare)->finish()));
        QVERIFY(raised.thrown);
        QVERIFY(raised.notImplemented);
    }

    void recordsThroughTheHostService() {
        BinaryMessenger messenger;
        RgbaH264EncoderService service(&messenger);
        const QString path = _dir.filePath("recorded.mp4");
        {
            const auto encoder = RgbaMp4Encoder::platform(&messenger);
            // Given before setup, so the facts are known when the recording starts.
            encoder->setRecordingFacts({WallTime{} + std::chrono::milliseconds(1'772'874'902'250),
                                        QStringLiteral("USB camera “Bench”")});
            test::runTask(encoder->setup(128, 96, 14, 2500000, path));
            // The frames carry no time, so the rate from setup spaces them: 14 frames at 14 per
            // second make the 1.0 second checked below.
            for (int i = 0; i < 14; ++i)
                test::runTask(encoder->appendVideoFrame(test::quadrantFrame(128, 96)));
            test::runTask(encoder->finish());
        }
        // Read only after finish has completed and the encoder has gone out of scope.
        const test::Mp4Facts facts = test::probeMp4(path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.frames(), 14);
        QCOMPARE(facts.profile, 77);
        QVERIFY(std::abs(facts.durationSeconds - 1.0) < 0.002);
        // The plain copy made at the finish keeps what the file says about itself
        // (its header holds whole seconds).
        QCOMPARE(facts.tags.value("creation_time"), QStringLiteral("2026-03-07T09:15:02.000000Z"));
        QCOMPARE(facts.tags.value("comment"), QStringLiteral("USB camera “Bench”"));
    }
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestChannelRgbaMp4Encoder)
#include "tst_channel_rgba_mp4_encoder.moc"
