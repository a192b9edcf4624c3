// ctest-label: unit
#include "core/media/media_export.h"
#include "core/platform/process_runner.h"
#include "core/support/tasks.h"
#include "testlib/test_support.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace ivro;

namespace {

// Checks how a media file is shown in the platform's file manager, and how programs are started
// for that. Most tests build a MediaExport over one of two reveal strategies, Explorer or
// freedesktop, and give that strategy fakes which record every request and answer as the test has
// set them. exportError runs an export to its end and turns the outcome into a string, where empty
// means that the file was revealed. The last two tests start real programs through
// ProcessRunner::system(), since only a real process can show that arguments arrive whole.
struct FakeRunner : ProcessRunner {
    struct Call {
        QString program;
        QStringList arguments;
    };
    std::vector<Call> calls;
    int exitCode = 1; // Explorer reports 1 even when it did its job
    // While this is empty, a run returns exitCode. Any other text becomes the error of the run, as
    // when the program cannot be started.
    QString failure;
    QCoro::Task<int> run(QString program, QStringList arguments) override {
        // Recorded before the failure check, so a run that fails is counted as well.
        calls.push_back({program, arguments});
        if (!failure.isEmpty())
            throw IvroError(failure);
        co_return exitCode;
    }
};

// Both lists grow by one entry per request, so the same index in each belongs to the same request.
// With answers set to false the fake reports that no file manager took the request.
struct FakeBus : FileManagerBus {
    std::vector<QStringList> calls;
    std::vector<QString> startupIds;
    bool answers = true;
    QCoro::Task<bool> showItems(QStringList uris, QString startupId) override {
        calls.push_back(uris);
        startupIds.push_back(startupId);
        co_return answers;
    }
};

struct FakeOpener {
    std::vector<QUrl> opened;
    bool succeeds = true;
    // The returned function keeps a pointer to this object, so the opener has to outlive the
    // exporter that uses it. In return, a test can change succeeds after handing the function
    // over.
    FreedesktopFileReveal::OpenUrl fn() {
        return [this](const QUrl& url) {
            opened.push_back(url);
            return succeeds;
        };
    }
};

// The error text of an export; a successful one must say it revealed the file.
QString exportError(MediaExport& exporter, const QString& file) {
    auto outcome = test::runTask(captureOutcome(exporter.exportItem({file, MediaKind::photo, {}})));
    // A success of another kind carries no error text. Without a text of its own it would look the
    // same as a proper reveal to the callers, which compare with an empty string.
    if (outcome.ok() && *outcome.value != MediaExportKind::revealedInFolder)
        return QStringLiteral("succeeded with another kind");
    return outcome.error;
}

} // namespace

class TestMediaExport : public QObject {
    Q_OBJECT

private slots:
    void revealCommand_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("argument");
        QTest::newRow("forward slashes become backslashes")
            << "C:/Users/ana/AppData/Local/Vek/Ivro-View/photos/20250307-091502.jpg"
            << "C:\\Users\\ana\\AppData\\Local\\Vek\\Ivro-View\\photos\\20250307-091502.jpg";
        QTest::newRow("spaces and non-ASCII stay in one argument")
            << "D:/Bilder und Filme/Größe 2/Probe ü.mp4"
            << "D:\\Bilder und Filme\\Größe 2\\Probe ü.mp4";
        QTest::newRow("already backslashed") << "C:\\a\\b.jpg"
                                             << "C:\\a\\b.jpg";
        QTest::newRow("a comma or quote is not split or escaped") << "C:/a, \"b\"/c.jpg"
                                                                  << "C:\\a, \"b\"\\c.jpg";
    }

    void revealCommand() {
        QFETCH(QString, path);
        QFETCH(QString, argument);
        const ProgramCommand command = MediaExport::revealCommand(path);
        QCOMPARE(command.program, QString("explorer.exe"));
        // The switch and the path are two separate list entries. The comma belongs to the switch,
        // and a comma in the path stays part of the path.
        QCOMPARE(command.arguments, QStringList({"/select,", argument}));
    }

    // Explorer's way, exercised here through a fake runner: the exit code does
    // not matter, a program that cannot start does.
    void explorerRunsItsCommandAndIgnoresTheExitCode() {
        auto runner = std::make_shared<FakeRunner>();
        MediaExport exporter(std::make_shared<ExplorerFileReveal>(runner));
        // The fake returns 1 here, so the empty error shows that a nonzero exit code is not taken
        // for a failure.
        QCOMPARE(exportError(exporter, "C:/Users/ana/photos/a b.jpg"), QString());
        QCOMPARE(int(runner->calls.size()), 1);
        QCOMPARE(runner->calls[0].program, QString("explorer.exe"));
        QCOMPARE(runner->calls[0].arguments, QStringList({"/select,", "C:\\Users\\ana\\photos\\a b.jpg"}));

        // The exporter shares this runner, so the change applies to its next export. The runner's
        // text must come out unaltered.
        runner->failure = "Could not start explorer.exe: No such file or directory";
        QCOMPARE(exportError(exporter, "C:/x.jpg"), runner->failure);
    }

    void freedesktopAsksTheFileManagerWithTheFilesUri_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("uri");
        QTest::newRow("plain") << "/home/ana/.local/share/Vek/Ivro-View/photos/20250307-091502.jpg"
                               << "file:///home/ana/.local/share/Vek/Ivro-View/photos/20250307-091502.jpg";
        // Each UTF-8 byte is encoded on its own: ö becomes %C3%B6, ß becomes %C3%9F and a space
        // becomes %20.
        QTest::newRow("spaces and non-ASCII are percent-encoded UTF-8")
            << "/home/ana/Größe 2/Probe ü.mp4"
            << "file:///home/ana/Gr%C3%B6%C3%9Fe%202/Probe%20%C3%BC.mp4";
        // An unencoded # or ? would end the path and begin a fragment or a query. The semicolon,
        // dollar sign, parentheses and single quotes are legal in a URI path and stay as they are.
        QTest::newRow("characters a shell or a URI would read") << "/tmp/a#b?c;$(x) 'q'.jpg"
                                                                << "file:///tmp/a%23b%3Fc;$(x)%20'q'.jpg";
    }

    void freedesktopAsksTheFileManagerWithTheFilesUri() {
        QFETCH(QString, path);
        QFETCH(QString, uri);
        auto bus = std::make_shared<FakeBus>();
        FakeOpener opener;
        MediaExport exporter(std::make_shared<FreedesktopFileReveal>(bus, opener.fn()));
        QCOMPARE(exportError(exporter, path), QString());
        QCOMPARE(int(bus->calls.size()), 1);
        QCOMPARE(bus->calls[0], QStringList{uri});
        QCOMPARE(bus->startupIds[0], QString());
        // The folder is opened only as a fallback, so it must stay untouched once the file manager
        // has answered.
        QVERIFY(opener.opened.empty());
    }

    void freedesktopOpensTheFolderWhenNoFileManagerAnswers() {
        auto bus = std::make_shared<FakeBus>();
        bus->answers = false;
        FakeOpener opener;
        MediaExport exporter(std::make_shared<FreedesktopFileReveal>(bus, opener.fn()));
        QCOMPARE(exportError(exporter, "/home/ana/Größe 2/a.jpg"), QString());
        QCOMPARE(int(opener.opened.size()), 1);
        // The fallback opens the parent folder, not the file itself, which could start a viewer.
        QCOMPARE(opener.opened[0], QUrl::fromLocalFile("/home/ana/Größe 2"));

        // Now both ways fail. The error names the folder as a readable path, not as the
        // percent-encoded URL.
        opener.succeeds = false;
        const QString error = exportError(exporter, "/home/ana/Größe 2/a.jpg");
        QCOMPARE(error, QString("Could not open /home/ana/Größe 2"));
    }

    void textsNameThePlatformsFileManager() {
#ifdef Q_OS_WIN
        QCOMPARE(MediaExport::revealTooltip(), QString("Show in Explorer"));
        QCOMPARE(MediaExport::revealedMessage(), QString("Opened in Explorer"));
#else
        QCOMPARE(MediaExport::revealTooltip(), QString("Show in folder"));
        QCOMPARE(MediaExport::revealedMessage(), QString("Opened in file manager"));
#endif
    }

    // The real runner starts the program itself: an argument with spaces, quotes
    // and shell characters arrives whole, and nothing of it is run.
    void processRunnerPassesEachArgumentWhole() {
        QTemporaryDir dir;
        const QString touch = QStandardPaths::findExecutable("touch");
        if (touch.isEmpty())
            QSKIP("no touch program here");
        // Read by a shell, this name would be split at its spaces, and its semicolon would begin a
        // second command.
        const QString name = dir.filePath("a b; touch pwned 'ü' $(echo x).jpg");
        const auto runner = ProcessRunner::system();
        QCOMPARE(test::runTask(runner->run(touch, {name})), 0);
        QVERIFY(QFileInfo::exists(name));
        // A name split at the first space would leave a file called "a" here, so exactly one entry
        // with the full name is expected.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(name).fileName()});
    }

    void processRunnerReportsExitCodesAndStartFailures() {
        const auto runner = ProcessRunner::system();
        const QString falseProgram = QStandardPaths::findExecutable("false");
        // Where this program is missing only the exit code check is left out; the start failure
        // below is still tested.
        if (!falseProgram.isEmpty())
            QCOMPARE(test::runTask(runner->run(falseProgram, {})), 1);
        // An exit code of 1 is an ordinary result, while a program that cannot start makes the
        // task fail. Only the beginning of the text is compared, up to where the reason follows.
        auto outcome =
            test::runTask(captureOutcome(runner->run("/nonexistent/explorer.exe", {"/select,", "x"})));
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.error.startsWith("Could not start /nonexistent/explorer.exe: "),
                 qPrintable(outcome.error));
    }
};

QTEST_GUILESS_MAIN(TestMediaExport)
#include "tst_media_export.moc"
