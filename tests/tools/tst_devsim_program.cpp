// ctest-label: net
#include "devsim_test_support.h"
#include "frame_stamp.h"
#include "program_test_support.h"

#include <QProcess>
#include <QRegularExpression>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

QString programPath() {
    return test::builtProgram("tools/devsim/ivro_devsim");
}

// The simulator as a test starts it.
struct Program : test::Program {
    // Hands over the path of the built simulator, so each test gives only its arguments.
    explicit Program(const QStringList& arguments) : test::Program(programPath(), arguments) {}
};

} // namespace

class TestDevSimProgram : public QObject {
    Q_OBJECT
private slots:
    // A failure here keeps the other tests from running, and the message names the path that was
    // looked for.
    void initTestCase() { QVERIFY2(QFile::exists(programPath()), qPrintable(programPath())); }

    void servesPressesAndQuits() {
        Program program({"--free-ports", "--size", "320x240", "--fps", "25"});
        // With free ports, the port numbers are known only once the program has reported them.
        QVERIFY(QTest::qWaitFor([&] { return !program.services().isEmpty(); }, 10000));
        const auto services = program.services();
        // The tests below pick services by position, so both the count and the order matter. No
        // device is named, so these are the default ones, with control last.
        QCOMPARE(services.size(), 3);
        QCOMPARE(services[0].first, QString("legacy-http"));
        QCOMPARE(services[1].first, QString("legacy-shutter"));
        QCOMPARE(services[2].first, QString("control"));

        test::MjpegReader reader;
        QVERIFY(reader.open(services[0].second));
        QVERIFY2(reader.waitParts(2), qPrintable(reader.error));
        const auto image = test::decodeJpegGrey(reader.parts[1].body);
        QVERIFY(image);
        const auto first = devsim::FrameStamp::read(*test::decodeJpegGrey(reader.parts[0].body));
        const auto second = devsim::FrameStamp::read(*image);
        QVERIFY(first && second);
        // Consecutive numbers show that no frame was left out between the two parts.
        QCOMPARE(*second, *first + 1);

        QTcpSocket shutter;
        QVERIFY(test::runTask(connectSocket(&shutter, "127.0.0.1", services[1].second, 5s)));
        test::ControlClient control;
        QVERIFY(control.open(services[2].second));
        // A press sent before the program has taken in this client might reach nobody, so the
        // count is awaited first.
        QVERIFY(QTest::qWaitFor(
            [&] { return test::counterValue(control.send("counters"), "shutter_clients") == 1; }, 5000));
        QCOMPARE(control.send("press"), QString("ok"));
        QTRY_COMPARE(shutter.bytesAvailable(), qint64(1));
        // One press sends exactly this one byte.
        QCOMPARE(shutter.readAll(), QByteArray("\x65"));

        QCOMPARE(control.send("quit"), QString("ok"));
        QVERIFY(program.waitFinished());
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
    }

    // Code 2 stands for arguments that are refused as written, code 1 for well-formed ones that
    // cannot be carried out. A port without "=" gives 2, while "nosuch=0" can be read but names no
    // service and gives 1.
    void badArgumentsStopWithAReason_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("rate") << QStringList{"--fps", "0"} << 2 << "--fps";
        QTest::newRow("size") << QStringList{"--size", "10x10"} << 2 << "--size";
        QTest::newRow("port syntax") << QStringList{"--port", "legacy-http"} << 2 << "expected service=port";
        QTest::newRow("unknown device") << QStringList{"--devices", "nosuch"} << 1 << "unknown device nosuch";
        QTest::newRow("unknown service")
            << QStringList{"--port", "nosuch=0"} << 1 << "no running device has a service nosuch";
        QTest::newRow("missing frames folder")
            << QStringList{"--frames", "/nonexistent/frames"} << 1 << "does not exist";
    }
    void badArgumentsStopWithAReason() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Added to each row so that a port already in use cannot be the reason for the failure.
        Program program(arguments << "--free-ports");
        QVERIFY(program.waitFinished());
        QCOMPARE(program.process.exitCode(), exitCode);
        const QString errors = QString::fromUtf8(program.err);
        QVERIFY2(errors.contains(message), qPrintable(errors));
        // The program has to stop before it announces that it is ready.
        QVERIFY(!program.out.contains("ready"));
    }
};

QTEST_GUILESS_MAIN(TestDevSimProgram)
#include "tst_devsim_program.moc"
