// ctest-label: unit
#include "core/encrypted/encrypted_wifi_password_gate_store.h"
#include "core/platform/application_documents_folder.h"
#include "core/platform/platform_services.h"
#include "core/support/tasks.h"
#include "testlib/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace ivro;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

struct Fixture {
    QTemporaryDir dir;
    // A folder that does not exist yet: the store makes it on first write.
    QString folder = dir.path() + "/docs/nested";
    EncryptedWifiPasswordGateStore store{[this] { return folder; }};

    QString path() const { return folder + "/encrypted_wifi_password_gate.json"; }
    QByteArray fileBytes() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& bytes) const {
        QDir().mkpath(folder);
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QJsonObject json() const { return QJsonDocument::fromJson(fileBytes()).object(); }
    std::optional<EncryptedWifiSettings> pending(const QString& host) {
        return test::runTask(store.pendingSettings(host));
    }
};

EncryptedWifiSettings factorySettings() {
    return {QString("IvroScope-1A2B"), QString("70319046"), QString("0")};
}

} // namespace

class TestGateStore : public QObject {
    Q_OBJECT
private slots:
    void roundTripPerHost() {
        Fixture f;
        QVERIFY(!f.pending("192.168.5.1"));
        test::runTask(f.store.markPending("192.168.5.1", factorySettings()));
        test::runTask(f.store.markPending(" 10.0.0.7 ", {QString("Other"), std::nullopt, std::nullopt}));

        const auto first = f.pending("192.168.5.1");
        QVERIFY(first);
        QCOMPARE(first->ssid, std::optional<QString>("IvroScope-1A2B"));
        QCOMPARE(first->passwordChange, std::optional<QString>("0"));
        QVERIFY(!first->password); // nothing of the password went to disk
        QVERIFY(first->needsPasswordChange());
        // Host text is trimmed for the key.
        const auto second = f.pending("10.0.0.7");
        QVERIFY(second);
        QCOMPARE(second->passwordChange, std::optional<QString>("0")); // unreadable: recorded as "0"

        // Clearing one host keeps the other's record and its entry's other members.
        test::runTask(f.store.markCleared("192.168.5.1"));
        QVERIFY(!f.pending("192.168.5.1"));
        QVERIFY(f.pending("10.0.0.7"));
        const QJsonObject cleared = f.json().value("192.168.5.1").toObject();
        QCOMPARE(cleared.value("pending"), QJsonValue(false));
        QCOMPARE(cleared.value("ssid"), QJsonValue("IvroScope-1A2B"));
    }

    void emptyHostIsTheDefaultAddress() {
        Fixture f;
        test::runTask(f.store.markPending("   ", factorySettings()));
        QVERIFY(f.json().contains("192.168.5.1"));
        QVERIFY(f.pending("192.168.5.1"));
        QVERIFY(f.pending(""));
    }

    void fileIsTwoSpaceIndentedJson() {
        Fixture f;
        test::runTask(f.store.markPending("192.168.5.1", {std::nullopt, QString("x"), QString("0")}));
        const QByteArray expected = "{\n"
                                    "  \"192.168.5.1\": {\n"
                                    "    \"passwordChange\": \"0\",\n"
                                    "    \"pending\": true,\n"
                                    "    \"ssid\": null\n"
                                    "  }\n"
                                    "}\n";
        QCOMPARE(f.fileBytes(), expected);
    }

    // Indentation is rewritten only at line starts: spaces and escaped line breaks
    // inside strings survive.
    void twoSpaceWriterKeepsStrings() {
        QJsonObject inner{{"ssid", "  two  spaces\nand a break"}};
        const QByteArray bytes = jsonWithTwoSpaceIndent(QJsonObject{{"h", inner}});
        QVERIFY(bytes.contains("\n    \"ssid\": \"  two  spaces\\nand a break\"\n"));
        QCOMPARE(QJsonDocument::fromJson(bytes).object().value("h").toObject(), inner);
    }

    void markClearedWithoutEntryWritesPendingFalse() {
        Fixture f;
        test::runTask(f.store.markCleared("192.168.5.9"));
        QCOMPARE(f.json(), (QJsonObject{{"192.168.5.9", QJsonObject{{"pending", false}}}}));
    }

    // A hand-edited file may carry a password: it is read, but every rewrite drops
    // it, in the entry written and in every other entry.
    void passwordIsReadButNeverWritten() {
        Fixture f;
        f.writeFile(R"({"192.168.5.1": {"pending": true, "ssid": "net", "password": "hunter2-secret",
                        "passwordChange": "0"},
                        "10.0.0.2": {"pending": true, "password": "other-secret"}})");
        const auto read = f.pending("192.168.5.1");
        QVERIFY(read && read->password);
        QCOMPARE(read->password->length, 14);
        QVERIFY(!read->password->isFactoryDefault);

        test::runTask(f.store.markCleared("192.168.5.1"));
        QVERIFY(!f.fileBytes().contains("secret"));
        QVERIFY(!f.fileBytes().contains("\"password\""));
        QVERIFY(f.pending("10.0.0.2")); // the other entry survives without its password

        test::runTask(f.store.markPending("192.168.5.1", factorySettings()));
        QVERIFY(!f.fileBytes().contains("70319046"));
        QVERIFY(!f.fileBytes().contains("\"password\""));
    }

    // Hand-edited keys that Qt's lookup and its writer see differently: a
    // member or a host key behind a byte-order mark (escaped, or as raw bytes).
    // A rewrite never puts the password on disk and never writes a host twice.
    void markedKeysNeitherLeakNorDouble_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("escaped mark before the password")
            << QByteArray(R"({"192.168.5.1": {"pending": true, "\ufeffpassword": "70319046"}})");
        QTest::newRow("raw mark before the password")
            << QByteArray("{\"192.168.5.1\": {\"pending\": true, \"\xEF\xBB\xBFpassword\": \"70319046\"}}");
        QTest::newRow("escaped mark before the host")
            << QByteArray(R"({"\ufeff192.168.5.1": {"pending": true, "ssid": "a", "x": "70319046"},
                             "192.168.5.1": {"pending": true, "ssid": "b"}})");
        QTest::newRow("raw mark before the host")
            << QByteArray("{\"\xEF\xBB\xBF"
                          "192.168.5.1\": {\"pending\": true, \"ssid\": \"a\"},"
                          " \"192.168.5.1\": {\"pending\": true, \"ssid\": \"b\"}}");
    }
    void markedKeysNeitherLeakNorDouble() {
        QFETCH(QByteArray, file);
        Fixture f;
        f.writeFile(file);
        test::runTask(f.store.markCleared("192.168.5.1"));
        const QByteArray written = f.fileBytes();
        QVERIFY2(!written.contains("70319046"), written.constData());
        QVERIFY2(!written.contains("password"), written.constData());
        QVERIFY2(written.count("192.168.5.1\"") == 1, written.constData());
        QVERIFY(!f.pending("192.168.5.1"));
        QCOMPARE(f.json().value("192.168.5.1").toObject().value("pending"), QJsonValue(false));
    }

    void unusableFilesReadAsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("pending: yes");
        QTest::newRow("truncated") << QByteArray(R"({"192.168.5.1": {"pending": tr)");
        QTest::newRow("white space") << QByteArray(" \n\t ");
        QTest::newRow("top-level array") << QByteArray(R"([{"pending": true}])");
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01", 4);
    }
    void unusableFilesReadAsEmpty() {
        QFETCH(QByteArray, content);
        Fixture f;
        f.writeFile(content);
        QVERIFY(!f.pending("192.168.5.1"));
        // The next write replaces it with a valid file.
        test::runTask(f.store.markPending("192.168.5.1", factorySettings()));
        QVERIFY(f.json().value("192.168.5.1").toObject().value("pending").toBool());
        QVERIFY(f.pending("192.168.5.1"));
    }

    // Hand-edited entries with members of the wrong type: only a true "pending"
    // counts, and a non-text member reads as absent.
    void oddEntries_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("isPending");
        QTest::addColumn<std::optional<QString>>("ssid");
        QTest::addColumn<std::optional<QString>>("passwordChange");
        QTest::newRow("pending as text") << QByteArray(R"({"pending": "true"})") << false
                                         << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("entry not an object")
            << QByteArray("true") << false << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("numbers") << QByteArray(R"({"pending": true, "ssid": 5, "passwordChange": 0})") << true
                                 << std::optional<QString>() << std::optional<QString>("0");
        QTest::newRow("members missing") << QByteArray(R"({"pending": true})") << true
                                         << std::optional<QString>() << std::optional<QString>("0");
        QTest::newRow("changed") << QByteArray(R"({"pending": true, "ssid": "n", "passwordChange": "1"})")
                                 << true << std::optional<QString>("n") << std::optional<QString>("1");
    }
    void oddEntries() {
        QFETCH(QByteArray, entry);
        QFETCH(bool, isPending);
        QFETCH(std::optional<QString>, ssid);
        QFETCH(std::optional<QString>, passwordChange);
        Fixture f;
        f.writeFile("{\"192.168.5.1\": " + entry + "}");
        const auto read = f.pending("192.168.5.1");
        QCOMPARE(read.has_value(), isPending);
        if (read) {
            QCOMPARE(read->ssid, ssid);
            QCOMPARE(read->passwordChange, passwordChange);
        }
    }

    // A path that cannot be read (here a folder in the file's place) reads as empty;
    // a write that cannot happen is reported to the caller.
    void unreadableAndUnwritable() {
        Fixture f;
        QVERIFY(QDir().mkpath(f.path()));
        QVERIFY(!f.pending("192.168.5.1"));
        const auto pending =
            test::runTask(captureOutcome(f.store.markPending("192.168.5.1", factorySettings())));
        QVERIFY(!pending.ok());
        const auto cleared = test::runTask(captureOutcome(f.store.markCleared("192.168.5.1")));
        QVERIFY(!cleared.ok());
    }

    void noFolderMeansWritesFail() {
        EncryptedWifiPasswordGateStore store([] { return QString(); });
        QVERIFY(!test::runTask(store.pendingSettings("192.168.5.1")));
        QVERIFY(!test::runTask(captureOutcome(store.markCleared("192.168.5.1"))).ok());
    }

    // Without a provider the file goes to the application's data folder on Linux,
    // named after the maker and product the platform services set.
    void defaultFolderIsTheApplicationDataFolder() {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        QVERIFY(registerPlatformServices(defaultPlatformServices()).isEmpty());
        const QString expected = home.path() + "/Vek/Ivro-View";
        QCOMPARE(applicationDocumentsFolder(), expected);
        EncryptedWifiPasswordGateStore store;
        QCOMPARE(store._file(), expected + "/encrypted_wifi_password_gate.json");
        QVERIFY(!QDir(expected).exists());
        test::runTask(store.markPending("192.168.5.1", factorySettings()));
        QVERIFY(QFile::exists(expected + "/encrypted_wifi_password_gate.json"));
        QVERIFY(test::runTask(store.pendingSettings("192.168.5.1")));
    }
};

QTEST_GUILESS_MAIN(TestGateStore)
#include "tst_encrypted_wifi_password_gate_store.moc"
