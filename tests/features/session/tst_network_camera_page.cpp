// ctest-label: ui
#include "features/chrome/chrome_action_button.h"
#include "features/session/network_camera_page.h"
#include "features/shell/page_stack.h"
#include "session_screen_parts.h"
#include "testlib/test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace ivro;
using test::part;

namespace {

// The keyring, in memory: what was written, under which key.
class FakeSecretStore final : public SecretStore {
public:
    QHash<QString, QString> secrets;
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_return secrets.contains(key) ? std::optional(secrets.value(key)) : std::nullopt;
    }
    QCoro::Task<bool> write(QString key, QString secret) override {
        secrets.insert(key, secret);
        co_return true;
    }
    QCoro::Task<> remove(QString key) override {
        secrets.remove(key);
        co_return;
    }
};

struct Fixture {
    QTemporaryDir folder;
    QString settingsFile = folder.filePath("settings.ini");
    std::shared_ptr<NetworkCameraHistory> history = std::make_shared<NetworkCameraHistory>(settingsFile);
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    QList<NetworkCameraAddress> opened;
    QList<NetworkCameraChoice> choices;
    std::shared_ptr<SettingsCertificatePins> pins = std::make_shared<SettingsCertificatePins>(settingsFile);
    PageStack stack;
    NetworkCameraPage* page = nullptr;

    void open() {
        NetworkCameraPageOptions options;
        options.history = history;
        options.secrets = secrets;
        options.pins = pins;
        options.openSession = [this](const NetworkCameraChoice& choice) {
            opened << choice.address;
            choices << choice;
            return new QWidget;
        };
        stack.push(new QWidget);
        page = new NetworkCameraPage(options);
        stack.push(page);
        stack.resize(900, 700);
        stack.show();
    }
    void type(const char* name, const QString& text) {
        if (auto* combo = part<QComboBox>(page, name))
            combo->setEditText(text);
        else if (auto* edit = part<QLineEdit>(page, name))
            edit->setText(text);
    }
    void pressConnect() {
        part<ChromeActionButton>(page, "connectButton")->click();
        QTRY_VERIFY(!opened.isEmpty() || part<QLabel>(page, "addressProblem")->isVisible());
    }
    QString settingsText() const {
        QFile file(settingsFile);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
};

} // namespace

class TestNetworkCameraPage : public QObject {
    Q_OBJECT
private slots:
    void malformedAddressIsRefusedInTheField() {
        Fixture f;
        f.open();
        f.type("addressField", "ftp://camera/");
        f.pressConnect();
        QVERIFY(f.opened.isEmpty());
        QCOMPARE(part<QLabel>(f.page, "addressProblem")->text(),
                 QString("Use an address that starts with http://, https:// or rtsp://."));
        QCOMPARE(f.stack.top(), f.page);
        QVERIFY(f.history->recent().isEmpty());
    }

    // The password typed into the address goes to the session and the keyring,
    // and never into the remembered address or the settings file.
    void passwordInTheAddressGoesToTheKeyringOnly() {
        Fixture f;
        f.open();
        f.type("addressField", "http://admin:hunter2@10.1.2.3:8080/video");
        f.pressConnect();
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened[0].userName, QString("admin"));
        QCOMPARE(f.opened[0].password, QString("hunter2"));
        QCOMPARE(f.opened[0].displayText(), QString("http://10.1.2.3:8080/video"));
        QCOMPARE(f.history->recent(), QStringList{"http://admin@10.1.2.3:8080/video"});
        QCOMPARE(f.secrets->secrets.value("http://admin@10.1.2.3:8080/video"), QString("hunter2"));
        QVERIFY(!f.settingsText().contains("hunter2"));
        QVERIFY(!part<QComboBox>(f.page, "addressField")->currentText().contains("hunter2"));
        QCOMPARE(f.stack.depth(), 3);
    }

    // The fields win over what the address carries; a user without a password
    // clears what the keyring held for that address.
    void fieldsWinAndAnEmptyPasswordIsForgotten() {
        Fixture f;
        f.secrets->secrets.insert("rtsp://viewer@cam.lan/live", "old");
        f.open();
        f.type("addressField", "rtsp://someone@cam.lan/live");
        f.type("userField", "viewer");
        f.pressConnect();
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened[0].userName, QString("viewer"));
        QCOMPARE(f.opened[0].protocol, NetworkCameraProtocol::rtsp);
        QVERIFY(f.opened[0].password.isEmpty());
        QVERIFY(!f.secrets->secrets.contains("rtsp://viewer@cam.lan/live"));
    }

    // A remembered address is offered again, and picking it brings back its user
    // name and, from the keyring, its password.
    void recentAddressesComeBackWithTheirPassword() {
        Fixture f;
        f.history->remember("http://cam.lan/older");
        f.history->remember("http://viewer@cam.lan:81/stream");
        f.secrets->secrets.insert("http://viewer@cam.lan:81/stream", "pa ss");
        f.open();
        auto* address = part<QComboBox>(f.page, "addressField");
        QCOMPARE(address->count(), 2);
        QCOMPARE(address->itemText(0), QString("http://viewer@cam.lan:81/stream"));
        address->setCurrentIndex(0);
        emit address->activated(0);
        QTRY_COMPARE(part<QLineEdit>(f.page, "passwordField")->text(), QString("pa ss"));
        QCOMPARE(part<QLineEdit>(f.page, "userField")->text(), QString("viewer"));
        QCOMPARE(part<QLineEdit>(f.page, "passwordField")->echoMode(), QLineEdit::Password);
        f.pressConnect();
        QCOMPARE(f.opened.value(0).password, QString("pa ss"));
        QCOMPARE(f.history->recent().first(), QString("http://viewer@cam.lan:81/stream"));
        QCOMPARE(f.history->recent().size(), 2);
    }

    // The snapshot rate and RTSP's transport go to the session and come back
    // with the address they were chosen for, also in a later run's page.
    void choicesAreKeptPerAddress() {
        Fixture f;
        f.open();
        f.type("addressField", "rtsp://cam.lan/live");
        QVERIFY(!part<QSpinBox>(f.page, "snapshotIntervalField")->isVisible());
        part<QComboBox>(f.page, "transportField")->setCurrentIndex(1);
        f.pressConnect();
        f.stack.pop();
        f.type("addressField", "http://cam.lan/snapshot.jpg");
        QVERIFY(!part<QComboBox>(f.page, "transportField")->isVisible());
        part<QSpinBox>(f.page, "snapshotIntervalField")->setValue(2000);
        f.opened.clear();
        f.pressConnect();
        QCOMPARE(f.choices.size(), 2);
        QVERIFY(f.choices[0].rtspOverUdp);
        QCOMPARE(f.choices[1].snapshotInterval, std::chrono::milliseconds(2000));
        QVERIFY(!f.choices[1].rtspOverUdp);

        f.stack.pop();
        f.stack.pop();
        f.open();
        auto* address = part<QComboBox>(f.page, "addressField");
        auto* interval = part<QSpinBox>(f.page, "snapshotIntervalField");
        auto* transport = part<QComboBox>(f.page, "transportField");
        interval->setValue(700);
        const int rtsp = address->findText("rtsp://cam.lan/live");
        address->setCurrentIndex(rtsp);
        emit address->activated(rtsp);
        QCOMPARE(transport->currentIndex(), 1);
        QCOMPARE(interval->value(), 500);
        const int http = address->findText("http://cam.lan/snapshot.jpg");
        address->setCurrentIndex(http);
        emit address->activated(http);
        QCOMPARE(interval->value(), 2000);
        QCOMPARE(transport->currentIndex(), 0);
    }

    // A trusted certificate is kept by its fingerprint across runs (in the
    // settings), per host:port, and the page forgets it on request.
    void trustedCertificatesAreKeptAndForgotten() {
        Fixture f;
        const QByteArray sha256 = QByteArray(32, '\x5A');
        f.pins->pin("cam.lan:8443", sha256);
        SettingsCertificatePins later(f.settingsFile);
        QCOMPARE(later.pinFor("cam.lan:8443"), std::optional(sha256));
        QVERIFY(!later.pinFor("cam.lan:443"));
        QVERIFY(f.settingsText().contains(QString::fromLatin1(sha256.toHex())));
        f.open();
        auto* forget = part<QPushButton>(f.page, "forgetCertificateButton");
        f.type("addressField", "https://cam.lan/stream");
        QVERIFY(!forget->isVisible());
        f.type("addressField", "https://cam.lan:8443/stream");
        QVERIFY(forget->isVisible());
        forget->click();
        QVERIFY(!forget->isVisible());
        QVERIFY(!SettingsCertificatePins(f.settingsFile).pinFor("cam.lan:8443"));
    }

    void historyKeepsTheNewestEight() {
        QTemporaryDir folder;
        NetworkCameraHistory history(folder.filePath("s.ini"));
        for (int i = 0; i < 10; ++i)
            history.remember(QStringLiteral("http://cam%1/").arg(i));
        history.remember("http://cam5/");
        const QStringList recent = history.recent();
        QCOMPARE(recent.size(), NetworkCameraHistory::kMaxAddresses);
        QCOMPARE(recent.first(), QString("http://cam5/"));
        QCOMPARE(recent.count("http://cam5/"), 1);
        QCOMPARE(recent.last(), QString("http://cam2/"));
    }
};

QTEST_MAIN(TestNetworkCameraPage)
#include "tst_network_camera_page.moc"
