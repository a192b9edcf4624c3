/*
 * Runs the opener that starts a desktop program for the Wi-Fi settings. Two tests give
 * DesktopWifiSettingsOpener a command list of their own, run its task to the end and check the
 * result, then the hint or what the started program left on disk. The last test only reads the
 * static platform list and hint, so running the tests opens no settings window.
 */
#include "core/platform/wifi_settings_opener.h"
#include "testlib/test_support.h"

#include <QTemporaryDir>

using namespace ivro;

class TestWifiSettingsOpener : public QObject {
    Q_OBJECT

private slots:
    // The programs are tried in order until one starts; none starting is false.
    void triesProgramsInOrder_data() {
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<bool>("opened");
        QTest::newRow("nothing to try") << QStringList{} << false;
        QTest::newRow("none installed") << QStringList{"/nonexistent/a", "/nonexistent/b"} << false;
        // The first program cannot start, so the search has to go on to "true", found on the PATH,
        // for the result to be true.
        QTest::newRow("second one starts") << QStringList{"/nonexistent/a", "true"} << true;
    }
    void triesProgramsInOrder() {
        QFETCH(QStringList, programs);
        QFETCH(bool, opened);
        std::vector<WifiSettingsCommand> commands;
        for (const QString& program : programs)
            commands.push_back({program, {}});
        DesktopWifiSettingsOpener opener(commands, QStringLiteral("hint"));
        QCOMPARE(test::runTask(opener.openWifiSettings()), opened);
        QCOMPARE(opener.failedHint(), QStringLiteral("hint"));
    }

    // Arguments go to the program as they are: no shell reads them.
    void argumentsAreNotInterpretedByAShell() {
        QTemporaryDir dir;
        // A shell would touch "a" and then "b"; the program gets one odd name.
        const QString odd = dir.filePath("a; touch b");
        DesktopWifiSettingsOpener opener({{QStringLiteral("touch"), {odd}}}, QString());
        QVERIFY(test::runTask(opener.openWifiSettings()));
        // Polled, because a program that has started may not have made its file yet when the task
        // ends.
        QTRY_VERIFY(QFile::exists(odd));
        QVERIFY(!QFile::exists(dir.filePath("a")));
    }

    void platformList() {
        const auto commands = DesktopWifiSettingsOpener::platformCommands();
        QVERIFY(!commands.empty());
#if defined(Q_OS_WIN)
        QCOMPARE(commands.front().program, QStringLiteral("cmd"));
        QCOMPARE(commands.front().arguments, QStringList({"/c", "start", "", "ms-settings:network-wifi"}));
        QCOMPARE(DesktopWifiSettingsOpener::platformFailedHint(),
                 QStringLiteral("Open Windows Wi-Fi settings on this device."));
#else
        QCOMPARE(commands.front().program, QStringLiteral("gnome-control-center"));
        QCOMPARE(commands.front().arguments, QStringList{"wifi"});
        // Just the first and last entries are fixed here; what stands between them can change
        // without breaking this test.
        QCOMPARE(commands.back().program, QStringLiteral("nm-connection-editor"));
        QCOMPARE(DesktopWifiSettingsOpener::platformFailedHint(),
                 QStringLiteral("No Wi-Fi settings program was found. Join the Wi-Fi network from your "
                                "desktop's network menu (in the top bar or the system tray)."));
#endif
    }
};

QTEST_GUILESS_MAIN(TestWifiSettingsOpener)
#include "tst_wifi_settings_opener.moc"
