// ctest-label: ui
#include "core/platform/app_settings.h"
#include "host_main.h"
#include "host_window.h"
#include "testlib/child_process.h"
#include "testlib/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

using namespace ivro;

namespace {

const char* const kChildMode = "IVRO_TEST_HOST_CHILD";
const char* const kChildProduct = "IVRO_TEST_HOST_PRODUCT";

void print(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

// Says "ready" once the window is minimized and listening, and "raised" (then
// closes the window) when something brings it back.
class WaitForRaise : public QObject {
public:
    explicit WaitForRaise(QWidget* window) : QObject(window), _window(window) {
        window->installEventFilter(this);
        QTimer::singleShot(0, window, [this] {
            _window->showMinimized();
            print("ready\n");
        });
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange && !_window->isMinimized() && !_raised) {
            _raised = true;
            print("raised\n");
            QTimer::singleShot(0, _window, &QWidget::close);
        }
        return false;
    }

private:
    QWidget* _window;
    bool _raised = false;
};

// The program's start-up with a stand-in app entry. "report": reports what it was
// given and then closes the window, as a user would. "wait": waits to be raised.
int runChild(int argc, char** argv) {
    const QStringList arguments = commandLineArguments(argc, argv);
    QApplication app(argc, argv);
    const QString product = qEnvironmentVariable(kChildProduct, "Ivro-View");
    if (qEnvironmentVariable(kChildMode) == "wait")
        return runHost(
            arguments,
            [](QWidget* window, const QStringList&, const HostServices&) { new WaitForRaise(window); },
            product);
    return runHost(
        arguments,
        [](QWidget* window, const QStringList& args, const HostServices& services) {
            QJsonObject report;
            report["arguments"] = QJsonArray::fromStringList(args);
            report["title"] = window->windowTitle();
            report["visible"] = window->isVisible();
            report["messenger"] = services.messenger != nullptr;
            report["settings"] = services.settings ? services.settings->filePath() : QString();
            print(QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n');
            QTimer::singleShot(0, window, &QWidget::close);
        },
        product);
}

// One start of the program in a child process, with the test's own runtime and
// configuration folders.
struct Child {
    QProcess process;
    QByteArray out;
    QByteArray err;

    Child(const QString& mode, const QString& runtimeDir, const QString& configDir,
          const QString& product = "Ivro-View", const QStringList& arguments = {}) {
        auto env = test::childEnvironment();
        env.insert(kChildMode, mode);
        env.insert(kChildProduct, product);
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("XDG_CONFIG_HOME", configDir);
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
        process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~Child() {
        process.kill();
        process.waitForFinished(5000);
    }
    bool said(const QByteArray& line) const { return out.split('\n').contains(line); }
    bool waitToSay(const QByteArray& line) {
        return QTest::qWaitFor([&] { return said(line) || process.state() == QProcess::NotRunning; },
                               60000) &&
               said(line);
    }
    bool endsWithZero() {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000) &&
               process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
               !test::holdsSanitizerReport(err);
    }
    QJsonObject report() const { return QJsonDocument::fromJson(out.split('\n').value(0)).object(); }
    QString describe() const { return QString::fromUtf8("stdout:\n" + out + "\nstderr:\n" + err); }
};

QString privateFolder(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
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
        QTemporaryDir dir;
        const QString config = privateFolder(dir, "config");
        Child child("report", privateFolder(dir, "runtime"), config, "Ivro-Scope", given);
        QVERIFY2(child.endsWithZero(), qPrintable(child.describe()));

        const QJsonObject report = child.report();
        QCOMPARE(report["arguments"].toVariant().toStringList(), given);
        QCOMPARE(report["title"].toString(), QString("ivro_view"));
        QCOMPARE(report["visible"].toBool(true), false);
        QCOMPARE(report["messenger"].toBool(), true);
        // Each product keeps its own settings, under the user's configuration folder;
        // the window's place is in them once it closed.
        const QString settings = config + "/Vek/Ivro-Scope.conf";
        QCOMPARE(report["settings"].toString(), settings);
        QCOMPARE(AppSettings(settings).windowPlacement()->frame,
                 QRect(HostWindow::kOrigin, HostWindow::kSize));
    }

    // A second start of the same product hands over to the running one: that
    // window comes back from the task bar, and the second start ends with 0 without
    // running the app. Another product is not affected.
    void aSecondStartBringsTheRunningWindowToTheFront() {
        QTemporaryDir dir;
        const QString runtime = privateFolder(dir, "runtime"), config = privateFolder(dir, "config");
        Child first("wait", runtime, config);
        QVERIFY2(first.waitToSay("ready"), qPrintable(first.describe()));

        Child other("report", runtime, config, "Ivro-Scope");
        QVERIFY2(other.endsWithZero(), qPrintable(other.describe()));
        QVERIFY2(!other.report().isEmpty(), qPrintable(other.describe()));
        QVERIFY(!first.said("raised"));

        Child second("report", runtime, config);
        QVERIFY2(second.endsWithZero(), qPrintable(second.describe()));
        QVERIFY2(second.report().isEmpty(), qPrintable(second.describe()));
        QVERIFY2(first.waitToSay("raised"), qPrintable(first.describe()));
        QVERIFY(first.endsWithZero());
    }

    // A program that died leaves its socket behind; the next start takes over.
    void aStartAfterACrashRunsOnItsOwn() {
        QTemporaryDir dir;
        const QString runtime = privateFolder(dir, "runtime"), config = privateFolder(dir, "config");
        {
            Child crashed("wait", runtime, config);
            QVERIFY2(crashed.waitToSay("ready"), qPrintable(crashed.describe()));
        }
        QVERIFY(QFile::exists(runtime + "/com.vek.IvroView.socket"));
        Child next("report", runtime, config);
        QVERIFY2(next.endsWithZero(), qPrintable(next.describe()));
        QVERIFY2(!next.report().isEmpty(), qPrintable(next.describe()));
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
