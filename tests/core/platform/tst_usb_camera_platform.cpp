// ctest-label: unit
#include "core/platform/qt_usb_camera.h"
#include "core/support/tasks.h"
#include "testlib/test_support.h"

#include <QVideoFrame>
#include <QVideoSink>

using namespace ivro;

Q_DECLARE_METATYPE(QList<ivro::UsbCameraFormatOption>)

// Touching the media backend starts Qt's PulseAudio engine, which leaks its
// context when no sound server answers (as on build machines): a leak of the
// system's libraries, like the GStreamer ones the shared suppressions list.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse\n";
}

namespace {

QList<UsbCameraFormatOption> formats(std::initializer_list<std::tuple<int, int, float>> list) {
    QList<UsbCameraFormatOption> out;
    for (const auto& [w, h, fps] : list)
        out.push_back({QSize(w, h), std::min(fps, 5.0f), fps});
    return out;
}

} // namespace

// The Qt Multimedia layer, as far as it can be tried without a camera: the
// choices it makes from what a device reports, and its failures.
class TestUsbCameraPlatform : public QObject {
    Q_OBJECT
private slots:
    void deviceName_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("windows device path") << "USB Microscope"
                                             << "\\\\?\\usb#vid_1bcf&pid_2c99#5&1e3b#0"
                                             << "USB Microscope (\\\\?\\usb#vid_1bcf&pid_2c99#5&1e3b#0)";
        QTest::newRow("number") << "FaceTime HD Camera"
                                << "0x8020000005ac8514"
                                << "FaceTime HD Camera (0x8020000005ac8514)";
        QTest::newRow("device node") << "UVC Camera"
                                     << "/dev/video2"
                                     << "UVC Camera (/dev/video2)";
        QTest::newRow("no id") << "UVC Camera"
                               << ""
                               << "UVC Camera";
        QTest::newRow("id already there") << "Cam (/dev/video0)"
                                          << "/dev/video0"
                                          << "Cam (/dev/video0)";
        QTest::newRow("no description") << ""
                                        << "/dev/video0"
                                        << "/dev/video0";
        QTest::newRow("description trimmed") << "  Cam  "
                                             << "/dev/video1"
                                             << "Cam (/dev/video1)";
    }
    void deviceName() {
        QFETCH(QString, description);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(usbCameraDeviceName(description, id), expected);
    }

    void formatChoice_data() {
        QTest::addColumn<QList<UsbCameraFormatOption>>("offered");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing offered") << QList<UsbCameraFormatOption>() << -1;
        QTest::newRow("largest at 30 beats a larger slow one")
            << formats({{640, 480, 30}, {2592, 1944, 5}, {1920, 1080, 30}, {1280, 720, 30}}) << 2;
        QTest::newRow("29.97 counts as 30") << formats({{1280, 720, 30}, {1920, 1080, 29.97f}}) << 1;
        QTest::newRow("just under 29 does not") << formats({{1280, 720, 30}, {1920, 1080, 28.9f}}) << 0;
        QTest::newRow("none reaches 30: largest picture") << formats({{640, 480, 15}, {1600, 1200, 10}}) << 1;
        QTest::newRow("same size: faster one") << formats({{1920, 1080, 30}, {1920, 1080, 60}}) << 1;
        QTest::newRow("same size, none fast: faster one")
            << formats({{1920, 1080, 5}, {1920, 1080, 10}}) << 1;
    }
    void formatChoice() {
        QFETCH(QList<UsbCameraFormatOption>, offered);
        QFETCH(int, expected);
        QCOMPARE(chooseUsbCameraFormat(offered), expected);
    }

    // A camera that is not there fails to open with its name in the text, and the
    // controller refuses everything else until it is open.
    void missingCameraFailsToOpen() {
        QtUsbCameraPlatform platform;
        const auto controller = platform.createController({"Nowhere Cam (/dev/nonexistent)"});
        QVERIFY(!controller->value().isInitialized);

        auto init = test::runTask(captureOutcome(controller->initialize()));
        QCOMPARE(init.error, QString("Camera not found: Nowhere Cam (/dev/nonexistent)"));
        QVERIFY(!controller->value().isInitialized);

        QCOMPARE(test::runTask(captureOutcome(controller->takePicture())).error,
                 QString("The camera is not open"));
        QCOMPARE(test::runTask(captureOutcome(controller->startVideoRecording())).error,
                 QString("The camera is not open"));
        QCOMPARE(test::runTask(captureOutcome(controller->pausePreview())).error,
                 QString("The camera is not open"));
        QCOMPARE(test::runTask(captureOutcome(controller->stopVideoRecording())).error,
                 QString("Not recording"));

        QVERIFY(test::runTask(captureOutcome(controller->dispose())).ok());
        QCOMPARE(test::runTask(captureOutcome(controller->initialize())).error,
                 QString("The camera was closed"));
    }

    // A sink may go before the controller: nothing is delivered to it afterwards,
    // and a controller that never opened leaves its sinks without a picture.
    void sinksMayGoFirst() {
        QtUsbCameraPlatform platform;
        const auto controller = platform.createController({"Any"});
        auto gone = std::make_unique<QVideoSink>();
        QVideoSink kept;
        controller->attachVideoSink(gone.get());
        controller->attachVideoSink(&kept);
        controller->attachVideoSink(nullptr);
        gone.reset();
        QVERIFY(!controller->value().isInitialized);
        QVERIFY(!kept.videoFrame().isValid());
        QVERIFY(test::runTask(captureOutcome(controller->dispose())).ok());
    }
};

QTEST_MAIN(TestUsbCameraPlatform)
#include "tst_usb_camera_platform.moc"
