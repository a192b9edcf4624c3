// ctest-label: ui
#include "host_main.h"
#include "testlib/child_process.h"
#include "testlib/test_support.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QWidget>

#include <cstdio>

using namespace ivro;

namespace {

const char* const kChildMode = "IVRO_TEST_HOST_CHILD";

// The program's start-up with a stand-in app entry that reports what it was given
// and then closes the window, as a user would.
int runChild(int argc, char** argv) {
    const QStringList arguments = commandLineArguments(argc, argv);
    QApplication app(argc, argv);
    return runHost(arguments, [](QWidget* window, const QStringList& args, const HostServices& services) {
        QJsonObject report;
        report["arguments"] = QJsonArray::fromStringList(args);
        report["title"] = window->windowTitle();
        report["visible"] = window->isVisible();
        report["messenger"] = services.messenger != nullptr;
        std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fflush(stdout);
        QTimer::singleShot(0, window, &QWidget::close);
    });
}

} // namespace

class TestHostMain : public QObject {
    Q_OBJECT
private slots:
    void argumentsAfterTheProgramPathAreKeptAsGiven() {
        QByteArray invalidUtf8("ab\xff\xfe");
        QByteArrayList raw{"/opt/ivro_view",        "first",     "",      "-reverse", "two words",
                           "Mikroskop-Aufnahme ü✓", invalidUtf8, "--last"};
        std::vector<char*> argv;
        for (QByteArray& a : raw)
            argv.push_back(a.data());
        const QStringList args = commandLineArguments(int(argv.size()), argv.data());
        QCOMPARE(args,
                 QStringList({"first", "", "-reverse", "two words", "Mikroskop-Aufnahme ü✓", "", "--last"}));
    }

    // The real start-up path in a child process: the app entry sees the arguments
    // unchanged (including ones Qt would take for itself), the window is still
    // hidden when the app fills it, and closing it ends the program with code 0.
    void startsTheAppAndExitsWithZeroWhenClosed() {
        const QStringList given{"--session", "-style", "fusion", "Bild ü✓", ""};
        QProcess child;
        auto env = test::childEnvironment();
        env.insert(kChildMode, "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), given);
        QVERIFY(child.waitForFinished(60000));
        test::failOnSanitizerReport("child", child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        const QJsonObject report = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        QCOMPARE(report["arguments"].toVariant().toStringList(), given);
        QCOMPARE(report["title"].toString(), QString("ivro_view"));
        QCOMPARE(report["visible"].toBool(true), false);
        QCOMPARE(report["messenger"].toBool(), true);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildMode))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestHostMain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_main.moc"
