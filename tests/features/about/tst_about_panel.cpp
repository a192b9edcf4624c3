// ctest-label: ui
#include "features/about/about_panel.h"
#include "features/shell/about_entry.h"
#include "features/shell/app_shell.h"
#include "features/shell/ivro_view_app.h"
#include "testlib/test_support.h"

#include <QAbstractButton>
#include <QTemporaryDir>

using namespace ivro;

// Checks the About panel twice: first as data, then as a widget. The data tests build an
// application context over a temporary folder, turn it into an AboutInfo and search the HTML for
// what a user should read. The widget test puts a real shell in a window and opens and closes the
// panel by mouse and keyboard. The metatype declaration must stand outside any namespace and ahead
// of the data table, which stores the variant in a QVariant.
Q_DECLARE_METATYPE(ivro::AppVariant)

namespace {
AppContextPtr contextWith(const QString& capturesBase, const QString& settingsFile, AppVariant variant) {
    HostServices host;
    host.settings = std::make_shared<AppSettings>(settingsFile);
    // The cast drops the const so that the capture paths can be replaced before a test sees the
    // context.
    auto app = std::const_pointer_cast<AppContext>(makeAppContext({}, host, variant));
    MediaCapturePaths::Providers providers;
    // Captured by value: the provider is called after this function's reference parameters may be
    // gone.
    providers.baseFolder = [capturesBase] { return capturesBase; };
    app->services.paths = MediaCapturePaths(providers);
    return app;
}
} // namespace

class TestAboutPanel : public QObject {
    Q_OBJECT
private slots:
    // The panel names the variant, its version and the folders the user's files
    // are in, and every component with its licence.
    void tellsTheProgramItsFilesAndItsLicences_data() {
        QTest::addColumn<AppVariant>("variant");
        QTest::addColumn<QString>("name");
        QTest::newRow("viewer") << AppVariant::ivroView << "Ivro-View";
        QTest::newRow("microscope") << AppVariant::ivroScope << "Ivro-Scope";
    }
    void tellsTheProgramItsFilesAndItsLicences() {
        QFETCH(AppVariant, variant);
        QFETCH(QString, name);
        QTemporaryDir dir;
        // The context pointer is a temporary released at the end of this statement, so the info
        // has to stand on its own afterwards.
        const AboutInfo info = aboutInfoOf(*contextWith(dir.path(), dir.filePath("s.conf"), variant));
        QCOMPARE(info.productName, name);
        QCOMPARE(info.version, QString("1.2.2+14"));
        // Both rows expect this folder: it stays Ivro-View even when the variant is Ivro-Scope.
        QCOMPARE(info.capturesFolder, dir.path() + "/Vek/Ivro-View");
        QCOMPARE(info.settingsFile, dir.filePath("s.conf"));
        const QString html = info.html();
        for (const QString& part : {name, QString("1.2.2+14"), dir.path() + "/Vek/Ivro-View",
                                    dir.filePath("s.conf"), QString("GPL-2.0-or-later")})
            QVERIFY2(html.contains(part), qPrintable(part));
        QStringList names;
        for (const AboutInfo::Component& c : AboutInfo::components()) {
            // Compared in escaped form, since a name holding an ampersand, say, appears in the
            // HTML as an entity.
            QVERIFY2(html.contains(c.name.toHtmlEscaped()) && html.contains(c.licence.toHtmlEscaped()),
                     qPrintable(c.name));
            names << c.name;
        }
        // A minimum list: further components pass, but each of these must equal a whole entry, so
        // "Qt 6.5" would not satisfy "Qt 6".
        for (const char* shipped : {"Qt 6", "QCoro", "FFmpeg", "x264", "libjpeg-turbo", "libyuv",
                                    "Varela Round", "Material Symbols"})
            QVERIFY2(names.contains(shipped), shipped);
    }

    void withoutFoldersItSaysSo() {
        AppContext app;
        MediaCapturePaths::Providers providers;
        providers.baseFolder = [] { return QString(); };
        app.services.paths = MediaCapturePaths(providers);
        const QString html = aboutInfoOf(app).html();
        QVERIFY(html.contains("no folder for them on this system"));
        QVERIFY(html.contains("not kept: this run only"));
    }

    // Reached from the source choice's About button and from the shell's F1 (which
    // lists the keys); F1, Esc and
    // Close close it, and while it is open keys do not reach the page below.
    void opensFromTheSourceChoiceAndFromF1() {
        QTemporaryDir dir;
        const AppContextPtr app = contextWith(dir.path(), dir.filePath("s.conf"), AppVariant::ivroView);
        QWidget window;
        window.resize(1280, 720);
        // Created before the window is shown, because a child added later would stay hidden; the
        // window owns and deletes it.
        auto* shell = new AppShell(app, &window);
        shell->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* about = shell->findChild<QWidget*>("aboutButton");
        QVERIFY(about);
        QTest::mouseClick(about, Qt::LeftButton, {}, about->rect().center());
        // QPointer turns null once the panel is destroyed, so the checks after each closing demand
        // deletion, not mere hiding.
        QPointer<AboutPanel> panel = AboutPanel::openOver(&window);
        QVERIFY(panel);
        QCOMPARE(panel->geometry(), window.rect());
        QVERIFY(panel->text().contains("Ivro-View"));
        QTest::keyClick(panel, Qt::Key_Escape);
        QTRY_VERIFY(!panel);

        QTest::keyClick(&window, Qt::Key_F1);
        panel = AboutPanel::openOver(&window);
        QVERIFY(panel);
        QVERIFY(panel->text().contains("Ctrl+Q"));
        // Focus may arrive only after some event-loop turns, hence the retrying check.
        QTRY_VERIFY(panel->hasFocus());
        QTest::keyClick(panel, Qt::Key_F1);
        QTRY_VERIFY(!panel);

        QTest::keyClick(&window, Qt::Key_F1);
        panel = AboutPanel::openOver(&window);
        QVERIFY(panel);
        auto* close = panel->findChild<QWidget*>("aboutClose");
        QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
        QTRY_VERIFY(!panel);
    }
};

QTEST_MAIN(TestAboutPanel)
#include "tst_about_panel.moc"
