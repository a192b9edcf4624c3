// ctest-label: e2e
#include "frame_stamp.h"
#include "host/mp4_probe.h"
#include "program_test_support.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

using namespace ivro;

namespace {

// The address the legacy scope ships with. The simulator only answers there
// inside the private network namespace the test script makes.
const QString kScopeAddress = "192.168.5.1";
constexpr int kFps = 20;

QString capturePath() {
    return test::builtProgram("tools/capture/ivro_capture");
}

bool scopeAddressIsLocal() {
    return QNetworkInterface::allAddresses().contains(QHostAddress(kScopeAddress));
}

// The simulated scope on its shipped address and ports.
struct Scope : test::Simulator {
    Scope() : Simulator(kScopeAddress, {"--fps", QString::number(kFps)}) {}
};

// Frame numbers of every recorded frame, read from the simulator's stamp.
struct RecordedStamps {
    test::Mp4Facts facts;
    QList<qint64> numbers; // -1 for a frame whose stamp did not read
};

RecordedStamps readStamps(const QString& path) {
    RecordedStamps out;
    out.facts = test::probeMp4(path, [&](const QImage& luma) {
        const auto number = devsim::FrameStamp::read(luma);
        out.numbers << (number ? qint64(*number) : -1);
    });
    return out;
}

// The gaps in a recording's frame numbers: (after which number, frames missing).
// The first frame is left out: it is the newest frame at the moment record was
// pressed, and the stream's frames count from when the recorder has opened its
// file, a few frames later.
QList<std::pair<qint64, qint64>> gaps(const QList<qint64>& numbers) {
    QList<std::pair<qint64, qint64>> found;
    for (qsizetype i = 2; i < numbers.size(); ++i) {
        if (numbers[i] != numbers[i - 1] + 1)
            found.push_back({numbers[i - 1], numbers[i] - numbers[i - 1] - 1});
    }
    return found;
}

QString describeGaps(const QList<std::pair<qint64, qint64>>& found) {
    QStringList parts;
    for (const auto& [after, missing] : found)
        parts << QString("%1 missing after frame %2").arg(missing).arg(after);
    return "gaps: " + parts.join(", ");
}

// The frame count in "Video saved (0:04 captured, 81 frames): PATH".
int savedFrameCount(const QString& status) {
    static const QRegularExpression pattern("^Video saved \\(\\d+:\\d\\d captured, (\\d+) frames\\): ");
    const auto m = pattern.match(status);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Index of the first line that starts with `prefix`, or -1.
qsizetype firstLine(const QStringList& lines, const QString& prefix) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(prefix))
            return i;
    }
    return -1;
}

} // namespace

// ivro_capture against the simulated legacy scope at its shipped address, with
// the built-in defaults: what a user gets when they run the tool on the scope's
// network.
class TestCaptureIvroScopeE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!scopeAddressIsLocal())
            QSKIP("needs 192.168.5.1 on the loopback of a private network namespace (scripts/test)");
        QVERIFY2(QFile::exists(capturePath()), qPrintable(capturePath()));
    }

    // Every frame the scope sent while recording is in the file, in order; the
    // ones sent while paused are not.
    void photoAndPausedRecording() {
        Scope scope;
        QVERIFY2(scope.start(), scope.program.describe().toUtf8());
        QTemporaryDir output;
        test::Program capture(capturePath(), {"--method", "ivroScope", "--photos", "1", "--record", "4",
                                              "--pause", "1.5", "--output", output.path()});
        QVERIFY(capture.waitFinished(60000));
        QVERIFY2(capture.exitCode() == 0, qPrintable(capture.describe()));

        const QStringList photos = capture.values("photo");
        QCOMPARE(photos.size(), 1);
        QFile photoFile(photos.first());
        QVERIFY(photoFile.open(QIODevice::ReadOnly));
        const auto photo = test::decodeJpegGrey(photoFile.readAll());
        QVERIFY(photo);
        QCOMPARE(photo->size(), QSize(1280, 720));
        QVERIFY2(devsim::FrameStamp::read(*photo), "the photo is the scope's own frame");

        const QStringList videos = capture.values("video");
        QCOMPARE(videos.size(), 1);
        const RecordedStamps recorded = readStamps(videos.first());
        QVERIFY2(recorded.facts.error.isEmpty(), qPrintable(recorded.facts.error));
        QCOMPARE(recorded.facts.codec, QString("h264"));
        QVERIFY(!recorded.numbers.contains(-1));
        QCOMPARE(savedFrameCount(capture.values("status").last()), recorded.facts.frames());

        // One gap, the pause: 1.5 s at 20 frames/s on an idle machine. How many
        // frames it holds is up to the machine: frames that wait in the socket
        // while the tool's event loop is slow land after the resume and are
        // recorded, and a busy simulator sends fewer; the pause drops some.
        const auto found = gaps(recorded.numbers);
        QVERIFY2(found.size() == 1, qPrintable(describeGaps(found)));
        QVERIFY2(found.first().second >= 1,
                 qPrintable(QString("missing while paused: %1").arg(found.first().second)));
        // Frames recorded on both sides of it.
        const qsizetype lastBeforePause = recorded.numbers.indexOf(found.first().first);
        QVERIFY2(
            lastBeforePause >= 2 && lastBeforePause < recorded.numbers.size() - 2,
            qPrintable(
                QString("paused after %1 of %2 frames").arg(lastBeforePause).arg(recorded.numbers.size())));
        QCOMPARE(recorded.numbers.size() - 1,
                 recorded.numbers.last() - recorded.numbers[1] + 1 - found.first().second);
        QCOMPARE(test::counterValue(scope.control.send("counters"), "frames_skipped"), 0);
        const auto ffmpeg = test::decodeWithFfmpeg(videos.first());
        QCOMPARE(ffmpeg.exitCode, 0);
        QCOMPARE(ffmpeg.output, QString());
    }

    // The scope goes away mid-recording and stays away: the file holds every
    // frame received, and the texts come in the order a user sees them.
    void dropDuringRecording() {
        Scope scope;
        QVERIFY2(scope.start(), scope.program.describe().toUtf8());
        QTemporaryDir output;
        // The recording would run 60 s; the drop ends it long before.
        test::Program capture(
            capturePath(), {"--method", "ivroScope", "--record", "60", "--trace", "--output", output.path()});
        QVERIFY2(QTest::qWaitFor(
                     [&] { return capture.values("trace").contains("Recording… tap Stop when finished."); },
                     20000),
                 qPrintable(capture.describe()));
        // Two seconds of stream into the recording, counted in frames the scope
        // sent, so a slow machine records as many before the drop.
        const auto sent = [&] { return test::counterValue(scope.control.send("counters"), "frames_sent"); };
        const qint64 sentAtStart = sent();
        QVERIFY(QTest::qWaitFor([&] { return sent() >= sentAtStart + 2 * kFps; }, 30000));
        QCOMPARE(scope.control.send("refuse 30"), QString("ok"));
        QCOMPARE(scope.control.send("drop"), QString("ok"));
        QVERIFY(capture.waitFinished(60000));
        QVERIFY2(capture.exitCode() == 3, qPrintable(capture.describe()));
        QVERIFY2(firstLine(capture.errLines(), "recording ended early: ") >= 0,
                 qPrintable(capture.describe()));

        const QStringList trace = capture.values("trace");
        const qsizetype lost = trace.indexOf("Connection lost — finishing video save…");
        const qsizetype saving = firstLine(trace, "Saving video…");
        const qsizetype saved = firstLine(trace, "Video saved (");
        QVERIFY2(lost >= 0 && saving > lost && saved > saving, qPrintable(trace.join('\n')));

        const QStringList videos = QDir(output.path() + "/Vek/Ivro-View/videos").entryList({"*.mp4"});
        QCOMPARE(videos.size(), 1);
        const QString path = output.path() + "/Vek/Ivro-View/videos/" + videos.first();
        QVERIFY(trace[saved].endsWith(": " + path));
        const RecordedStamps recorded = readStamps(path);
        QVERIFY2(recorded.facts.error.isEmpty(), qPrintable(recorded.facts.error));
        QVERIFY(!recorded.numbers.contains(-1));
        QVERIFY2(gaps(recorded.numbers).isEmpty(), qPrintable(describeGaps(gaps(recorded.numbers))));
        // Two seconds at 20 frames/s before the drop; a slow start under sanitizers
        // takes some of them.
        QVERIFY2(recorded.numbers.size() >= 10,
                 qPrintable(QString("frames: %1").arg(recorded.numbers.size())));
        QCOMPARE(savedFrameCount(trace[saved]), recorded.facts.frames());
        const auto ffmpeg = test::decodeWithFfmpeg(path);
        QCOMPARE(ffmpeg.exitCode, 0);
        QCOMPARE(ffmpeg.output, QString());
    }

    // No scope on the network: the tool gives up after its time-out with the
    // source's own text.
    void nothingThere() {
        QTemporaryDir output;
        test::Program capture(
            capturePath(), {"--method", "ivroScope", "--timeout", "3", "--trace", "--output", output.path()});
        QVERIFY(capture.waitFinished(30000));
        QCOMPARE(capture.exitCode(), 1);
        const QStringList trace = capture.values("trace");
        QVERIFY(!trace.isEmpty());
        QVERIFY2(capture.errLines().contains(trace.last()), qPrintable(capture.describe()));
        QVERIFY(!QFileInfo::exists(output.path() + "/Vek"));
    }
};

QTEST_GUILESS_MAIN(TestCaptureIvroScopeE2e)
#include "tst_capture_ivro_scope_e2e.moc"
