// ctest-label: unit
#include "core/encrypted/encrypted_wifi_manual_copy.h"
#include "core/encrypted/encrypted_wifi_settings.h"
#include "core/encrypted/wifi_password_rule.h"
#include "testlib/test_support.h"

using namespace ivro;

// Pins, without any network, the password rule and its messages, how the settings and result types
// judge a scope, and the texts shown to the user. Most cases are tables in which a _data slot
// supplies the rows and the slot of the same name runs once per row. Optional columns keep a
// setting that could not be read apart from one that was read as empty, a difference several
// expectations rest on.
Q_DECLARE_METATYPE(WifiPasswordProblem)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Gives the empty value the exact column type. A bare std::nullopt has a type of its own, and Qt
// Test requires the streamed type to match the column.
std::optional<QString> none() {
    return std::nullopt;
}
// The counterpart for a value that was read. text("") is present but empty, which is not the same
// as none().
std::optional<QString> text(const char* s) {
    return QString::fromUtf8(s);
}
} // namespace

class TestWifiPasswordRule : public QObject {
    Q_OBJECT
private slots:
    // Rows with "beats" in the name use a password that breaks two rules and pin which one is
    // reported, so reordering the checks shows up here.
    void check_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<std::optional<QString>>("ssid");
        QTest::addColumn<WifiPasswordProblem>("expected");
        using P = WifiPasswordProblem;
        QTest::newRow("7 characters") << "abcdefg" << none() << P::tooShort;
        QTest::newRow("empty") << "" << none() << P::tooShort;
        QTest::newRow("8 characters") << "abcdefgh" << none() << P::none;
        QTest::newRow("63 characters") << QString(63, 'x') << none() << P::none;
        QTest::newRow("64 characters") << QString(64, 'x') << none() << P::tooLong;
        // Lengths count UTF-16 units: an emoji is two of them.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        // 6 + 2 = 8 units passes the length check, so the emoji itself is reported. In the next
        // row 62 + 2 = 64 is over the limit of 63, and the length is reported instead.
        QTest::newRow("6 + emoji is 8 units") << "abcdef" + emoji << none() << P::unsupportedCharacters;
        QTest::newRow("62 + emoji is 64 units") << QString(62, 'x') + emoji << none() << P::tooLong;
        QTest::newRow("short beats unsupported") << QString::fromUtf8("ab\xC3\xA9") << none() << P::tooShort;
        QTest::newRow("accented letter")
            << QString::fromUtf8("caf\xC3\xA9-latte") << none() << P::unsupportedCharacters;
        // Only the plain space has its own message; a tab falls under unsupported characters.
        QTest::newRow("tab is not a space") << "pass\tword" << none() << P::unsupportedCharacters;
        // The accepted characters end at 126, the tilde in the next row, so 127 is the first
        // refused above them.
        QTest::newRow("DEL (127)") << QString("password") + QChar(127) << none() << P::unsupportedCharacters;
        QTest::newRow("tilde (126) is fine") << "pass~word" << none() << P::none;
        QTest::newRow("space") << "pass word" << none() << P::containsSpace;
        QTest::newRow("space beats network name") << "my scope" << text("my scope") << P::containsSpace;
        QTest::newRow("factory password") << "70319046" << none() << P::sameAsFactory;
        QTest::newRow("factory beats network name") << "70319046" << text("70319046") << P::sameAsFactory;
        QTest::newRow("network name, other case")
            << "MyScope-42" << text("myscope-42") << P::sameAsNetworkName;
        // With no network name to compare against, that check is skipped and the password passes.
        QTest::newRow("network name unreadable") << "MyScope-42" << none() << P::none;
        QTest::newRow("network name differs") << "MyScope-43" << text("myscope-42") << P::none;
        QTest::newRow("punctuation") << "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}" << none() << P::none;
    }
    void check() {
        QFETCH(QString, password);
        QFETCH(std::optional<QString>, ssid);
        QFETCH(WifiPasswordProblem, expected);
        QCOMPARE(WifiPasswordRule::check(password, ssid), expected);
    }

    void messages_data() {
        QTest::addColumn<WifiPasswordProblem>("problem");
        QTest::addColumn<QString>("message");
        using P = WifiPasswordProblem;
        // No problem means an empty text, so there is nothing to show.
        QTest::newRow("none") << P::none << QString();
        QTest::newRow("tooShort") << P::tooShort
                                  << "Your password is too short - please use at least 8 characters.";
        QTest::newRow("tooLong") << P::tooLong
                                 << "Your password is too long - please use no more than 63 characters.";
        QTest::newRow("sameAsFactory")
            << P::sameAsFactory
            << "That is the password the microscope came with, so it cannot be used as the new one.";
        // Decoded explicitly because the dash is written as its three UTF-8 bytes.
        QTest::newRow("sameAsNetworkName")
            << P::sameAsNetworkName
            << QString::fromUtf8("The password cannot be the same as the network name \xE2\x80\x94 anyone "
                                 "can see the name.");
        QTest::newRow("unsupportedCharacters")
            << P::unsupportedCharacters
            << "Please use only ordinary letters, numbers and punctuation. Accents and other alphabets will "
               "stop devices connecting.";
        QTest::newRow("containsSpace")
            << P::containsSpace << "Please do not use spaces. The microscope cannot store them reliably.";
    }
    void messages() {
        QFETCH(WifiPasswordProblem, problem);
        QFETCH(QString, message);
        QCOMPARE(WifiPasswordRule::message(problem), message);
    }

    void declarationOrder() {
        // The order is part of the contract (screens index their hints by it).
        QCOMPARE(int(WifiPasswordProblem::none), 0);
        // With 0, 3 and 6 pinned, a new value has to go after containsSpace to leave these numbers
        // alone.
        QCOMPARE(int(WifiPasswordProblem::sameAsFactory), 3);
        QCOMPARE(int(WifiPasswordProblem::containsSpace), 6);
    }

    void needsPasswordChange_data() {
        QTest::addColumn<std::optional<QString>>("passwordChange");
        QTest::addColumn<bool>("needs");
        QTest::newRow("0") << text("0") << true;
        // Surrounding blanks and line ends are ignored, so a padded reply still counts as 0.
        QTest::newRow(" 0 padded") << text(" 0 \n") << true;
        QTest::newRow("1") << text("1") << false;
        // The comparison is on text, not on a number: "00" would be equal if it were parsed.
        QTest::newRow("00 is not 0") << text("00") << false;
        QTest::newRow("empty") << text("") << false;
        // An unread value is treated as still needing the change, whereas the empty reply above is
        // not.
        QTest::newRow("unreadable") << none() << true;
    }
    void needsPasswordChange() {
        QFETCH(std::optional<QString>, passwordChange);
        QFETCH(bool, needs);
        EncryptedWifiSettings settings;
        settings.passwordChange = passwordChange;
        QCOMPARE(settings.needsPasswordChange(), needs);
        // The probe result passes on the answer of its settings. In the "unreadable" row no
        // setting is present and it still says true, although probeResults shows that such a
        // result is not a scope, so the two answers are independent.
        QCOMPARE(EncryptedWifiProbeResult::ok(settings).needsPasswordChange(), needs);
    }

    void statusSummary_data() {
        QTest::addColumn<std::optional<QString>>("ssid");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<std::optional<QString>>("passwordChange");
        QTest::addColumn<QString>("summary");
        QTest::newRow("factory scope")
            << text("IvroScope-1A2B") << text("70319046") << text("0")
            << "SSID=IvroScope-1A2B  password=********  WIFI_PASSWORD_CHANGE=0 (needs password change)";
        // One star per character: the 10 characters of this password give 10 stars.
        QTest::newRow("changed") << text("net") << text("s3cret!!xy") << text("1")
                                 << "SSID=net  password=**********  WIFI_PASSWORD_CHANGE=1 (ready)";
        QTest::newRow("nothing read")
            << none() << none() << none()
            << "SSID=(unknown)  password=(unknown)  WIFI_PASSWORD_CHANGE=(unread) (needs password change)";
        // Empty texts show as unknown. The change value is printed untrimmed, hence the blank
        // after the equals sign, yet it is judged trimmed and so counts as ready.
        QTest::newRow("empty texts") << text("") << text("") << text(" 1")
                                     << "SSID=(unknown)  password=(unknown)  WIFI_PASSWORD_CHANGE= 1 (ready)";
    }
    void statusSummary() {
        QFETCH(std::optional<QString>, ssid);
        QFETCH(std::optional<QString>, password);
        QFETCH(std::optional<QString>, passwordChange);
        QFETCH(QString, summary);
        const EncryptedWifiSettings settings{ssid, password, passwordChange};
        QCOMPARE(settings.statusSummary(), summary);
        // Every string contains the empty string, so without this guard the row with an empty
        // password would fail.
        if (password && !password->isEmpty())
            QVERIFY(!settings.statusSummary().contains(*password));
    }

    void probeResults() {
        const auto unreachable = EncryptedWifiProbeResult::unreachable("Connection refused");
        QVERIFY(!unreachable.reachable && !unreachable.isScope() && !unreachable.needsPasswordChange());
        QCOMPARE(unreachable.error, text("Connection refused"));

        // Reachable but answering nothing: not a scope, and no gate to close.
        const auto silent = EncryptedWifiProbeResult::ok(std::nullopt);
        QVERIFY(silent.reachable && !silent.isScope() && !silent.needsPasswordChange());
        // Settings that exist but hold no value are treated like a peer that answered nothing.
        const auto allAbsent = EncryptedWifiProbeResult::ok(EncryptedWifiSettings{});
        QVERIFY(!allAbsent.isScope());

        // One setting read is enough to make it a scope, and the unread change value then asks for
        // a new password.
        const auto ssidOnly =
            EncryptedWifiProbeResult::ok(EncryptedWifiSettings{text("net"), none(), none()});
        QVERIFY(ssidOnly.isScope() && ssidOnly.needsPasswordChange() && !ssidOnly.error);
    }

    // The values are passwordSet, saved, restartRequested and error, in that order. Success needs
    // the three flags and no error, so the "late" error spoils an otherwise complete apply.
    void applyResultSuccessNeedsAllThree() {
        QVERIFY((EncryptedWifiPasswordApplyResult{true, true, true, std::nullopt}).succeeded());
        QVERIFY(!(EncryptedWifiPasswordApplyResult{true, true, false, std::nullopt}).succeeded());
        QVERIFY(!(EncryptedWifiPasswordApplyResult{true, true, true, QString("late")}).succeeded());
        // The second argument records how far the apply came: the password was set, but the save
        // failed and no restart was asked for.
        const auto saveFailed = EncryptedWifiPasswordApplyResult::failed("netcfg_save failed: x", true);
        QVERIFY(saveFailed.passwordSet && !saveFailed.saved && !saveFailed.restartRequested);
    }

    // Pins the user texts word for word; the connecting hint takes the scope's name from its
    // argument.
    void manualCopy() {
        QCOMPARE(EncryptedWifiManualCopy::waitStepSubtitle(),
                 QString("Applying your new password. This takes about 1 minute."));
        QCOMPARE(EncryptedWifiManualCopy::wifiConnectingHint("Ivro-Scope"),
                 QString("Switch on your Ivro-Scope, then connect to it in your Wi-Fi settings"));
        QCOMPARE(EncryptedWifiManualCopy::openSettingsFailedHint(),
                 QString("Open Windows Wi-Fi settings on this device."));
    }
};

// Nothing here opens a window or a connection, so the main without a GUI is enough.
QTEST_GUILESS_MAIN(TestWifiPasswordRule)
#include "tst_wifi_password_rule.moc"
