// ctest-label: e2e
#include "host/mp4_probe.h"
#include "program_test_support.h"

#include <QHostAddress>
#include <QNetworkInterface>

using namespace ivro;

namespace {

// Both scope families answer on this address; the simulator serves it only
// inside the private network namespace of the test script.
const QString kScopeAddress = "192.168.5.1";

QString capturePath() {
    return test::builtProgram("tools/capture/ivro_capture");
}

int framesIn(const QString& path) {
    return test::probeMp4(path).frames();
}

} // namespace

// ivro_capture --method scopeWifi with the built-in defaults: it finds whichever
// scope answers on the scope's address, as the program's single "Wi-Fi" choice does.
class TestCaptureScopeWifiE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!QNetworkInterface::allAddresses().contains(QHostAddress(kScopeAddress)))
            QSKIP("needs 192.168.5.1 on the loopback of a private network namespace (scripts/test)");
        QVERIFY2(QFile::exists(capturePath()), qPrintable(capturePath()));
    }

    void findsTheScopeAndRecords_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("setPassword");
        QTest::addColumn<QString>("streaming");
        QTest::addColumn<int>("recordSeconds");
        QTest::addColumn<int>("minFrames");
        QTest::newRow("legacy") << "scopeWifi" << QStringList{"--devices", "legacy"} << QStringList{} << false
                                << "Streaming from Ivro-Scope Legacy." << 2 << 10;
        QTest::newRow("encrypted, password changed before")
            << "scopeWifi" << QStringList{"--devices", "encrypted"} << QStringList{"unlock"} << false << ""
            << 2 << 10;
        QTest::newRow("encrypted, password set by the tool")
            << "scopeWifi" << QStringList{"--devices", "encrypted"} << QStringList{"restarttime 1"} << true
            << "" << 2 << 10;
        // The encrypted scope's own source, its gate in front of the video.
        QTest::newRow("encrypted method, password set by the tool")
            << "encrypted" << QStringList{"--devices", "encrypted"} << QStringList{"restarttime 1"} << true
            << "Streaming from Ivro-Scope Encrypted." << 2 << 10;
        // A scope that answers, with its new settings and its video, for 3 s
        // after the restart request before it goes down: the capture must wait
        // for the restart, not start on the scope that is about to go.
        const QStringList lateRestart{"restarttime 1", "restartdelay 3", "streamgate off"};
        QTest::newRow("password set by the tool, scope goes down late")
            << "scopeWifi" << QStringList{"--devices", "encrypted"} << lateRestart << true << "" << 4 << 30;
        QTest::newRow("encrypted method, password set by the tool, scope goes down late")
            << "encrypted" << QStringList{"--devices", "encrypted"} << lateRestart << true
            << "Streaming from Ivro-Scope Encrypted." << 4 << 30;
    }
    void findsTheScopeAndRecords() {
        QFETCH(QString, method);
        QFETCH(QStringList, simulator);
        QFETCH(QStringList, commands);
        QFETCH(bool, setPassword);
        QFETCH(QString, streaming);
        QFETCH(int, recordSeconds);
        QFETCH(int, minFrames);
        test::Simulator scope(kScopeAddress, simulator + QStringList{"--fps", "15"});
        QVERIFY2(scope.start(), qPrintable(scope.program.describe()));
        for (const QString& command : commands)
            QCOMPARE(scope.control.send(command), QString("ok"));

        QTemporaryDir output;
        QStringList arguments{"--method",   method,      "--record", QString::number(recordSeconds),
                              "--trace",    "--timeout", "40",       "--output",
                              output.path()};
        if (setPassword)
            arguments << "--set-wifi-password";
        test::Program capture(capturePath(), arguments);
        if (setPassword) {
            capture.process.write("newpass-2026\n");
            capture.process.closeWriteChannel();
        }
        QVERIFY(capture.waitFinished(120000));
        QVERIFY2(capture.exitCode() == 0, qPrintable(capture.describe()));
        if (!streaming.isEmpty())
            QVERIFY2(capture.values("live").contains(streaming), qPrintable(capture.describe()));
        else
            QVERIFY2(capture.values("trace").contains(
                         "Connecting to Ivro-Scope Encrypted video stream (HTTPS :8443)…"),
                     qPrintable(capture.describe()));
        const QStringList videos = capture.values("video");
        QCOMPARE(videos.size(), 1);
        QVERIFY2(framesIn(videos.first()) >= minFrames,
                 qPrintable(QString("%1: %2 frames").arg(videos.first()).arg(framesIn(videos.first()))));
        if (setPassword) {
            // The gate's text, with the scope's settings and the old password masked.
            QVERIFY(
                capture.out.contains("trace: Ivro-Scope Encrypted requires a Wi-Fi password change before "
                                     "video.\nSSID=IvroScope-5A01  password=********"));
            QVERIFY2(capture.values("trace").contains("Restarting Ivro-Scope Encrypted (~1 minute). Forget "
                                                      "the old Wi-Fi connection, rejoin with "
                                                      "the new password, then continue."),
                     qPrintable(capture.describe()));
            QCOMPARE(capture.values("wifi-password").size(), 1);
            const QString counters = scope.control.send("counters");
            QCOMPARE(test::counterValue(counters, "password_changed"), 1);
            QCOMPARE(test::counterValue(counters, "restarts"), 1);
            // The password goes to the scope, never to the output.
            QVERIFY(!capture.out.contains("newpass-2026") && !capture.err.contains("newpass-2026"));
        }
    }

    // Nothing answers: the tool keeps probing with the source's texts until its
    // own time-out, then gives up with the last one.
    void nothingThere_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("retry");
        QTest::addColumn<QString>("first");
        QTest::newRow("scope Wi-Fi")
            << "scopeWifi"
            << "No Ivro-Scope Encrypted or Legacy stream found on 192.168.5.1. Confirm "
               "Wi-Fi join, then retrying…"
            << "Ivro-Scope Encrypted control (:4433) unreachable — probing video streams…";
        // Its start asks the gate until the scope answers: the time-out still holds.
        QTest::newRow("encrypted")
            << "encrypted"
            << "Ivro-Scope Encrypted control (:4433) unreachable. Join the Ivro-Scope Wi-Fi "
               "(default password 70319046), then return here…"
            << "Checking WIFI_PASSWORD_CHANGE on Ivro-Scope Encrypted (TLS :4433)…";
    }
    void nothingThere() {
        QFETCH(QString, method);
        QFETCH(QString, retry);
        QFETCH(QString, first);
        QTemporaryDir output;
        test::Program capture(capturePath(),
                              {"--method", method, "--timeout", "8", "--trace", "--output", output.path()});
        QVERIFY(capture.waitFinished(60000));
        QCOMPARE(capture.exitCode(), 1);
        QVERIFY2(capture.values("trace").count(retry) >= 2, qPrintable(capture.describe()));
        QVERIFY(capture.values("trace").contains(first));
        QVERIFY(!QFileInfo::exists(output.path() + "/Vek/Ivro-View/videos"));
    }
};

QTEST_GUILESS_MAIN(TestCaptureScopeWifiE2e)
#include "tst_capture_scope_wifi_e2e.moc"
