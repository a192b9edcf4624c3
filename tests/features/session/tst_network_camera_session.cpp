// ctest-label: ui
// A network camera from the source choice to the live picture, through the real
// widgets: the Network page, the session screen and its instructions, against
// the simulator's HTTP camera on loopback.
#include "core/app_services.h"
#include "core/media/photo_format.h"
#include "core/media/photo_format_setting.h"
#include "features/chrome/chrome_action_button.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/session/connect_session_screen.h"
#include "features/session/network_camera_page.h"
#include "features/shell/app_context.h"
#include "features/shell/app_shell.h"
#include "features/shell/page_stack.h"
#include "features/shell/shell_navigation.h"
#include "features/shell/source_choice_screen.h"
#include "network_camera_server.h"
#include "session_screen_parts.h"
#include "testlib/test_support.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

using namespace ivro;
using namespace ivro::devsim;
using test::part;

namespace {

struct Program {
    QTemporaryDir folder;
    std::shared_ptr<CertificatePins> pins = std::make_shared<CertificatePins>();
    std::shared_ptr<PhotoFormatSetting> photoFormat = std::make_shared<PhotoFormatSetting>();
    MediaCapturePaths paths;
    std::unique_ptr<AppShell> shell;

    Program() {
        auto app = std::make_shared<AppContext>();
        MediaCapturePaths::Providers providers;
        const QString base = folder.path();
        providers.baseFolder = [base] { return base; };
        app->services.paths = MediaCapturePaths(providers);
        paths = app->services.paths;
        const AppServices services = app->services;
        auto history = std::make_shared<NetworkCameraHistory>(folder.filePath("settings.ini"));
        app->connectPage = [services, history, pins = pins,
                            photoFormat = photoFormat](ConnectionMethod method) -> QWidget* {
            if (method != ConnectionMethod::network)
                return nullptr;
            NetworkCameraPageOptions page;
            page.history = history;
            page.resolve = [pins](NetworkCameraChoice choice) {
                return resolveNetworkCamera(std::move(choice), pins, std::chrono::seconds(5));
            };
            page.openSession = [services, pins, photoFormat](const NetworkCameraChoice& choice) -> QWidget* {
                ConnectSessionOptions session;
                session.method = ConnectionMethod::network;
                session.source = makeNetworkSessionSource(choice, services, pins);
                session.photoFormat = photoFormat;
                return new ConnectSessionScreen(std::move(session));
            };
            return new NetworkCameraPage(std::move(page));
        };
        shell = std::make_unique<AppShell>(app);
        shell->resize(1280, 720);
        shell->show();
    }
    QWidget* top() const { return shell->navigator()->top(); }
    void connectTo(const QString& address) {
        auto* network = top()->findChild<SourceMethodButton*>("sourceButton_Network");
        QVERIFY(network);
        QTest::mouseClick(network, Qt::LeftButton);
        QVERIFY(qobject_cast<NetworkCameraPage*>(top()));
        part<QComboBox>(top(), "addressField")->setEditText(address);
        part<ChromeActionButton>(top(), "connectButton")->click();
        QTRY_VERIFY(qobject_cast<ConnectSessionScreen*>(top()));
    }
};

} // namespace

class TestNetworkCameraSession : public QObject {
    Q_OBJECT
private slots:
    void streamShowsLive() {
        NetworkCameraServer server({.streamStyle = NetworkCameraServer::StreamStyle::bareJpegs});
        QVERIFY(server.listen());
        Program program;
        program.connectTo(QStringLiteral("127.0.0.1:%1/stream").arg(server.port()));
        auto* screen = qobject_cast<ConnectSessionScreen*>(program.top());
        QTRY_VERIFY_WITH_TIMEOUT(test::showsLive(screen), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->source()->previewImage().isNull(), 5000);

        // A photo taken on the screen, in the format chosen, with what it says about itself.
        program.photoFormat->setFormat(PhotoFormat::tiff);
        spawn(screen->takePhoto(), "press");
        const auto snack = [screen] {
            ChromeSnackBar* bar = ChromeSnackBar::of(screen, false);
            return bar ? bar->message() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Photo saved"), 10000);
        const QDir photos(test::runTask(program.paths.directory(MediaCapturePaths::kPhotos)));
        const QStringList saved = photos.entryList({"*.tif"}, QDir::Files);
        QCOMPARE(saved.size(), 1);
        QVERIFY(!decodePhotoFileOrNull(photos.filePath(saved.first())).isNull());
        // The photo names the camera by its address, never with a password.
        QFile file(photos.filePath(saved.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains(QStringLiteral("http://127.0.0.1:%1/stream").arg(server.port()).toLatin1()));
        QVERIFY(bytes.contains("Network camera"));
    }

    // An https camera with a certificate of its own: the instructions say why it
    // is refused and show its fingerprint; trusting it brings the picture.
    void refusedCertificateIsTrustedFromTheInstructions() {
        QString error;
        auto identity = makeSelfSignedIdentity("camera.test", &error);
        QVERIFY2(identity, qPrintable(error));
        NetworkCameraServer server({.tls = identity});
        QVERIFY(server.listen());
        Program program;
        program.connectTo(QStringLiteral("https://127.0.0.1:%1/stream").arg(server.port()));
        auto* screen = qobject_cast<ConnectSessionScreen*>(program.top());
        auto* trust = part<ChromeActionButton>(screen, "trustCertificate");
        QVERIFY(trust);
        QTRY_VERIFY_WITH_TIMEOUT(trust->isVisible(), 5000);
        const QString fingerprint = QString::fromLatin1(
            identity->certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
        QVERIFY(part<QLabel>(screen, "statusLine")->text().contains(fingerprint));
        QVERIFY(part<QLabel>(screen, "statusLine")->text().contains("is not trusted"));
        QVERIFY(!test::showsLive(screen));
        trust->click();
        QTRY_VERIFY_WITH_TIMEOUT(test::showsLive(screen), 5000);
        QVERIFY(program.pins->pinFor(QStringLiteral("127.0.0.1:%1").arg(server.port())).has_value());
    }

    // Video over https, behind Digest, with a certificate the user trusted
    // earlier: the page finds out it is video, and the picture comes through
    // FFmpeg from the program's own client, which answered the password
    // question and checked the pin (FFmpeg's own HTTP could do neither).
    void videoOverHttpsUsesThePinAndThePassword() {
        QString error;
        auto identity = makeSelfSignedIdentity("camera.test", &error);
        QVERIFY2(identity, qPrintable(error));
        QTemporaryDir files;
        const QString ts = files.filePath("camera.ts");
        QCOMPARE(QProcess::execute("ffmpeg",
                                   {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t",
                                    "4", "-c:v", "libx264", "-preset", "ultrafast", "-g", "15", ts}),
                 0);
        QFile file(ts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        NetworkCameraServer server(
            {.auth = NetworkCameraServer::Auth::digest, .tls = identity, .video = file.readAll()});
        QVERIFY(server.listen());
        Program program;
        program.pins->pin(QStringLiteral("127.0.0.1:%1").arg(server.port()),
                          identity->certificate.digest(QCryptographicHash::Sha256));
        program.connectTo(
            QStringLiteral("https://viewer:s3cret%20pass@127.0.0.1:%1/video.ts").arg(server.port()));
        auto* screen = qobject_cast<ConnectSessionScreen*>(program.top());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->source()->previewImage().isNull(), 10000);
        QCOMPARE(screen->source()->previewImage().size(), QSize(320, 240));
        QVERIFY(screen->source()->statusMessage().startsWith("Streaming H264 from https://127.0.0.1:"));
        QVERIFY(server.authorizedRequests() >= 1);
    }
};

QTEST_MAIN(TestNetworkCameraSession)
#include "tst_network_camera_session.moc"
