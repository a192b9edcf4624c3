// ctest-label: net
#include "core/camera/encrypted_camera_source.h"
#include "core/encrypted/encrypted_sim_fixture.h"
#include "core/encrypted/encrypted_wifi_password_gate_store.h"
#include "core/encrypted/encrypted_wifi_password_service.h"
#include "core/media/rgba_mp4_encoder.h"
#include "core/media/wifi_jpeg_video_recorder.h"
#include "core/support/shared_qobject.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// Has 15 characters, above the minimum of 8, and is distinctive enough to search for in logs,
// statuses and the gate file.
constexpr char kNewPassword[] = "Fresh-Pass-2024";

// The third field is passwordChange: "0" says the change is still to be made, which sends the
// source into password setup.
EncryptedWifiSettings factorySettings() {
    return {QString("IvroScope-1A2B"), QString("70319046"), QString("0")};
}
// Same network name, but passwordChange is "1", so the gate lets the source go on to the stream.
EncryptedWifiSettings changedSettings() {
    return {QString("IvroScope-1A2B"), QString("s3cret-Pass"), QString("1")};
}

// Listening without a port number makes the system pick a free one. The server closes when the
// function returns, so a later connection to that port is refused at once instead of running into
// a timeout.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Its coroutines finish without suspending and write no file. The frame count is what shows that a
// recording delivered something.
struct FakeEncoder : RgbaMp4Encoder {
    int frames = 0;
    QCoro::Task<> setup(int, int, int, int, QString, VideoFrameFormat) override { co_return; }
    QCoro::Task<> appendVideoFrame(QByteArray, std::optional<Micros>) override {
        ++frames;
        co_return;
    }
    QCoro::Task<> finish(std::optional<Micros>) override { co_return; }
};

} // namespace

// Lets a test decide when each scripted probe returns.
class ProbeGate : public QObject {
    Q_OBJECT
signals:
    // An emission wakes whichever probes are waiting, so each one checks for its own index in
    // ScriptedService::opened.
    void opened(int index);
};

namespace {

// A password service whose probe results are scripted, in order (the last one
// repeats); with `holdProbes` each probe waits until the test opens it.
struct ScriptedService : EncryptedWifiPasswordService {
    QList<EncryptedWifiProbeResult> results{EncryptedWifiProbeResult::unreachable("Connection refused")};
    bool holdProbes = false;
    ProbeGate gate;
    QSet<int> opened;
    int probes = 0, probesDone = 0, releases = 0, applies = 0;
    QStringList hosts;
    EncryptedWifiPasswordApplyResult applyResult{true, true, true, std::nullopt};

    QCoro::Task<EncryptedWifiProbeResult> probe(QString host) override {
        // Probes are numbered from 0 in the order they are called, before any waiting, so a test
        // can open them in an order of its own.
        const int index = probes++;
        hosts << host;
        // The result is fixed on entry, not when the probe is opened. With two results, probe 0
        // takes the first out of the list, and probe 1 and later ones read the second, which
        // stays.
        const EncryptedWifiProbeResult result = results.size() > 1 ? results.takeFirst() : results.first();
        // A loop, because the signal may be meant for another index. The set also remembers a
        // probe that was opened before it got here, for which no further signal would come.
        while (holdProbes && !opened.contains(index))
            co_await awaitSignal(&gate, &ProbeGate::opened);
        ++probesDone;
        co_return result;
    }
    void open(int index) {
        // The index goes in before the signal: a probe resumed by it looks in the set and would
        // otherwise go back to waiting.
        opened << index;
        emit gate.opened(index);
    }
    QCoro::Task<EncryptedWifiPasswordApplyResult> applyPassword(QString, QString host) override {
        ++applies;
        hosts << host;
        // Makes the call really suspend, so the result reaches the source through the event loop,
        // as a reply from the network would.
        co_await QCoro::sleepFor(10ms);
        co_return applyResult;
    }
    QCoro::Task<> releaseHeldSession() override {
        ++releases;
        co_return;
    }
};

// Everything one test needs, with its files in a temporary folder of its own. The folder is
// declared first and so is destroyed last, after the fixture has let go of the source, the encoder
// and the store. The observer set in makeSource() keeps a pointer to the fixture, so a fixture
// must stay where it was built.
struct Fixture {
    QTemporaryDir root;
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    std::shared_ptr<EncryptedWifiPasswordGateStore> store;
    std::shared_ptr<FakeEncoder> encoder = std::make_shared<FakeEncoder>();
    std::shared_ptr<EncryptedCameraSource> source;
    QStringList statuses;
    int notifications = 0;

    Fixture() {
        const QString folder = root.path() + "/docs";
        store = std::make_shared<EncryptedWifiPasswordGateStore>([folder] { return folder; });
    }

    // Sends photos and recordings to the temporary folder. The provider holds its own copy of the
    // path, so it does not depend on the fixture's members.
    MediaCapturePaths paths() const {
        MediaCapturePaths::Providers p;
        const QString base = root.path() + "/captures";
        p.baseFolder = [base] { return base; };
        return MediaCapturePaths(p);
    }

    // Control and photo push share one port, the stream has another. Waits are cut so that retries
    // fit into a test: the gate asks again after 50 ms instead of 2000 ms, and the button's
    // connection starts after 100 ms instead of 600 ms.
    EncryptedCameraSource::Options options(quint16 streamPort, quint16 tlsPort) {
        EncryptedCameraSource::Options o;
        o.endpoints.host = "127.0.0.1";
        o.endpoints.streamPort = streamPort;
        o.endpoints.controlPort = tlsPort;
        o.endpoints.photoPushPort = tlsPort;
        o.endpoints.streamTimings.connectTimeout = 2000ms;
        o.endpoints.streamTimings.reconnectDelay = 200ms;
        o.endpoints.photoPushTimings.reconnectAfterConnected = 200ms;
        o.endpoints.photoPushTimings.backoffBase = 200ms;
        o.endpoints.controlTimings.connectTimeout = 2000ms;
        o.endpoints.controlTimings.replyDeadline = 1000ms;
        o.timings.gateRetryWait = 50ms;
        o.timings.photoPushStartDelay = 100ms;
        o.gateStore = store;
        o.environment.paths = paths();
        // A lambda cannot capture a member by itself, only through `this`; the local copy lets the
        // factory share ownership of the encoder instead. Recorders made by it all feed the same
        // encoder, so its frame count runs on from one recording to the next.
        auto encoder = this->encoder;
        const auto p = paths();
        o.environment.makeRecorder = [encoder, p] {
            WifiJpegVideoRecorder::Options ro;
            ro.paths = p;
            return WifiJpegVideoRecorder::create(encoder, ro);
        };
        return o;
    }

    void makeSource(EncryptedCameraSource::Options o) {
        source = makeShared<EncryptedCameraSource>(std::move(o));
        // Each notification is counted, but a status is noted only when it differs from the last
        // one. Checking, unreachable, checking gives three entries, while two notifications in a
        // row with the same text give one.
        source->addObserver([this] {
            ++notifications;
            if (statuses.isEmpty() || statuses.last() != source->statusMessage())
                statuses << source->statusMessage();
        });
    }
    // The scripted service, the stream on a port that refuses.
    void makeScriptedSource(bool enableHardwareShutter = true) {
        // Each call finds its own refusing port. With the password service scripted, no test using
        // this source needs a scope.
        auto o = options(closedPort(), closedPort());
        o.enableHardwareShutter = enableHardwareShutter;
        o.passwordService = service;
        makeSource(std::move(o));
    }

    // The host is the key of the record and must be the same as endpoints.host in options().
    std::optional<EncryptedWifiSettings> pending() {
        return test::runTask(store->pendingSettings("127.0.0.1"));
    }
    // Reads the raw bytes, so a test can search for a password anywhere in the file, not just in
    // the fields the store gives back. A file that cannot be opened reads as empty.
    QByteArray gateFile() const {
        QFile f(store->_file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The port in this text is fixed wording: the tests expect :4433 although the fixture connects to
// other ports.
const QString kChecking =
    QString::fromUtf8("Checking WIFI_PASSWORD_CHANGE on Ivro-Scope Encrypted (TLS :4433)…");
const QString kSetupPrefix = "Ivro-Scope Encrypted requires a Wi-Fi password change before video.\n";
const QString kUnreachable =
    QString::fromUtf8("Ivro-Scope Encrypted control (:4433) unreachable. Join the Ivro-Scope "
                      "Wi-Fi (default password 70319046), then return here…");

} // namespace

// Lets the type be a column of a data-driven test. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(EncryptedWifiProbeResult)
Q_DECLARE_METATYPE(EncryptedWifiPasswordApplyResult)

class TestEncryptedCameraSource : public QObject {
    Q_OBJECT
private slots:
    void initialStateAndTexts() {
        Fixture f;
        f.makeScriptedSource();
        const auto& s = *f.source;
        QCOMPARE(s.statusMessage(),
                 QString::fromUtf8("Join the Ivro-Scope Wi-Fi, then waiting for the device…"));
        QVERIFY(!s.isRunning() && !s.isBusy() && !s.needsPasswordSetup() && !s.suggestOpenWifiSettings());
        QVERIFY(!s.lastProbeResult());
        QCOMPARE(f.source->previewEmptyText(), QString("No Encrypted preview"));
    }

    // The fixture replaces both values in its options, so the other tests would not notice a
    // changed default.
    void timingDefaults() {
        const EncryptedSourceTimings t;
        QCOMPARE(t.gateRetryWait, 2000ms);
        QCOMPARE(t.photoPushStartDelay, 600ms);
    }

    void photoWithoutFrameSaysSo() {
        Fixture f;
        f.makeScriptedSource();
        // The source was never started, so there is no frame. The failure must also leave the busy
        // flag cleared, or the screen would stay blocked.
        QVERIFY(!test::runTask(f.source->capturePhoto(std::nullopt)));
        QCOMPARE(f.source->statusMessage(), QString::fromUtf8("Photo failed — no frame available yet."));
        QVERIFY(!f.source->isBusy());
    }

    // A scope on its factory password: password setup, no video, a pending record
    // on disk with nothing of the password in it.
    void factoryScopeEntersPasswordSetup() {
        Fixture f;
        f.service->results = {EncryptedWifiProbeResult::ok(factorySettings())};
        f.makeScriptedSource();
        // start() returns by itself once the gate has decided on password setup, so it can be run
        // to its end here. Tests in which the gate keeps asking have to spawn it instead.
        test::runTask(f.source->start());
        QVERIFY(f.source->needsPasswordSetup());
        QVERIFY(!f.source->isBusy() && f.source->isRunning());
        QVERIFY(!f.source->client()->isRunning());
        QCOMPARE(f.service->hosts, QStringList{"127.0.0.1"});
        const QString summary = factorySettings().statusSummary();
        // Only the last two statuses are compared, which leaves open what the source reports
        // before its first probe.
        QCOMPARE(f.statuses.mid(f.statuses.size() - 2), (QStringList{kChecking, kSetupPrefix + summary}));
        QVERIFY(!f.source->statusMessage().contains("70319046"));
        QVERIFY(f.source->lastProbeResult() && f.source->lastProbeResult()->needsPasswordChange());
        const auto pending = f.pending();
        QVERIFY(pending);
        QCOMPARE(pending->ssid, factorySettings().ssid);
        QVERIFY(!f.gateFile().contains("70319046"));

        test::runTask(f.source->stop());
        QVERIFY(!f.source->needsPasswordSetup() && !f.source->isRunning() && !f.source->isBusy());
        QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
        // At least one release is required; how many times stop() lets go of the session is left
        // open.
        QVERIFY(f.service->releases >= 1);
        QVERIFY(f.pending()); // the record outlives the session
    }

    // The change was made: the record goes and the stream connects.
    void changedScopeConnectsAndClearsTheRecord() {
        Fixture f;
        // Without a record to begin with, the check that it is gone would pass even if nothing
        // removed it.
        test::runTask(f.store->markPending("127.0.0.1", factorySettings()));
        f.service->results = {EncryptedWifiProbeResult::ok(changedSettings())};
        f.makeScriptedSource();
        test::runTask(f.source->start());
        QVERIFY(!f.source->needsPasswordSetup());
        // Running, not live: the stream port refuses connections, so the client can only keep
        // trying. That it runs at all shows that the gate has opened.
        QVERIFY(f.source->client()->isRunning());
        QVERIFY(f.source->isRunning() && !f.source->isBusy());
        QVERIFY(f.statuses.contains(
            QString::fromUtf8("WIFI_PASSWORD_CHANGE already set — connecting to Ivro-Scope Encrypted…\n") +
            changedSettings().statusSummary()));
        // Polled, because the record may be removed only after start() has returned.
        QTRY_VERIFY(!f.pending());
        test::runTask(f.source->stop());
        QVERIFY(!f.source->client()->isRunning());
    }

    // Nobody answers (or a peer without settings), and nothing is pending: the gate
    // suggests the Wi-Fi settings and asks again until the scope answers.
    void waitsAndProbesAgain_data() {
        QTest::addColumn<EncryptedWifiProbeResult>("silence");
        QTest::addColumn<QString>("text");
        QTest::newRow("unreachable") << EncryptedWifiProbeResult::unreachable("Connection refused")
                                     << kUnreachable;
        // The peer answers, so the result is reachable, but it has no settings to judge. The gate
        // must wait then as it does for silence, only with another text.
        QTest::newRow("no settings") << EncryptedWifiProbeResult::ok(std::nullopt)
                                     << QString::fromUtf8(
                                            "No Ivro-Scope Wi-Fi settings at 127.0.0.1. Confirm you "
                                            "joined the Ivro-Scope network, then wait…");
    }
    void waitsAndProbesAgain() {
        QFETCH(EncryptedWifiProbeResult, silence);
        QFETCH(QString, text);
        Fixture f;
        // Probes 1 and 2 return the silence, each followed by the 50 ms wait, and probe 3 opens
        // the gate. This gives the three probes and three "Checking" statuses compared below.
        f.service->results = {silence, silence, EncryptedWifiProbeResult::ok(changedSettings())};
        f.makeScriptedSource();
        spawn(f.source->start(), "test start");
        QTRY_COMPARE(f.source->statusMessage(), text);
        QVERIFY(f.source->suggestOpenWifiSettings());
        QVERIFY(!f.source->isBusy() && !f.source->needsPasswordSetup());
        QCOMPARE(f.source->lastProbeResult()->reachable, silence.reachable);
        QTRY_VERIFY(f.source->client()->isRunning());
        QCOMPARE(f.service->probes, 3);
        QCOMPARE(f.statuses.count(kChecking), 3);
        QVERIFY(!f.pending());
        test::runTask(f.source->stop());
    }

    // Quitting during the setup leaves a record that holds the gate at the next
    // start, even with the scope out of reach.
    void pendingRecordHoldsWhileUnreachable() {
        Fixture f;
        test::runTask(f.store->markPending("127.0.0.1", factorySettings()));
        // The service keeps its default result here, which is unreachable.
        f.makeScriptedSource();
        test::runTask(f.source->start());
        QVERIFY(f.source->needsPasswordSetup());
        // A single probe: with a pending record the gate goes to password setup at once instead of
        // asking again.
        QCOMPARE(f.service->probes, 1);
        const auto& last = f.source->lastProbeResult();
        // The probe itself was refused, so a reachable result with settings can only have been
        // made from the stored record.
        QVERIFY(last && last->reachable && last->settings);
        QCOMPARE(last->settings->ssid, factorySettings().ssid);
        QVERIFY(f.source->statusMessage().startsWith(kSetupPrefix));
        QVERIFY(!f.source->client()->isRunning());
        QVERIFY(!f.source->suggestOpenWifiSettings());
    }

    // A probe that returns after stop() changes nothing: no setup, no record, no
    // stream, and the status stays the stop's.
    void stopDuringProbe() {
        Fixture f;
        f.service->holdProbes = true;
        f.service->results = {EncryptedWifiProbeResult::ok(factorySettings())};
        f.makeScriptedSource();
        bool started = false;
        // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
        // into the coroutine's frame, while captures would be gone with the temporary lambda at
        // its first suspension.
        spawn(
            [](std::shared_ptr<EncryptedCameraSource> s, bool* done) -> QCoro::Task<> {
                co_await s->start();
                *done = true;
            }(f.source, &started),
            "test start");
        // Makes sure that the probe is under way, so stop() meets a start() that is suspended in
        // it.
        QTRY_COMPARE(f.service->probes, 1);
        QVERIFY(f.source->isBusy());
        test::runTask(f.source->stop());
        QVERIFY(f.service->releases >= 1);
        // Released only now, the factory result would enter password setup and write a record if
        // it still counted.
        f.service->open(0);
        QTRY_VERIFY(started);
        QVERIFY(!f.source->needsPasswordSetup() && !f.source->isBusy() && !f.source->isRunning());
        QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
        QVERIFY(!f.source->lastProbeResult());
        QVERIFY(!f.pending());
        QVERIFY(!f.source->client()->isRunning());
    }

    // A second start overtakes the first one's probe: only the newer probe counts.
    void newerStartOvertakesProbe() {
        Fixture f;
        f.service->holdProbes = true;
        // Probe 0, from the first start, gets the changed settings and probe 1 the factory ones.
        // The two lead to opposite outcomes, so the end state shows which of them counted.
        f.service->results = {EncryptedWifiProbeResult::ok(changedSettings()),
                              EncryptedWifiProbeResult::ok(factorySettings())};
        f.makeScriptedSource();
        spawn(f.source->start(), "first start");
        QTRY_COMPARE(f.service->probes, 1);
        spawn(f.source->start(), "second start");
        QTRY_COMPARE(f.service->probes, 2);
        f.service->open(0); // "changed": would connect the stream if it still counted
        QTRY_COMPARE(f.service->probesDone, 1);
        // probesDone goes up just before the probe returns, so the source gets a moment to react
        // before the test checks that it did not.
        test::spinFor(20ms);
        QVERIFY(!f.source->client()->isRunning());
        QVERIFY(!f.source->lastProbeResult());
        f.service->open(1);
        QTRY_VERIFY(f.source->needsPasswordSetup());
        QVERIFY(!f.source->client()->isRunning());
        // The "0" comes from the factory settings, the result of the second probe.
        QCOMPARE(f.source->lastProbeResult()->settings->passwordChange, std::optional<QString>("0"));
    }

    void stopDuringTheWaitEndsTheLoop() {
        Fixture f;
        f.makeScriptedSource();
        spawn(f.source->start(), "test start");
        QTRY_COMPARE(f.source->statusMessage(), kUnreachable);
        test::runTask(f.source->stop());
        // Counted after stop() has returned, so that only probes made later would fail the test.
        const int probes = f.service->probes;
        test::spinFor(200ms); // four retry waits
        QCOMPARE(f.service->probes, probes);
        QVERIFY(!f.source->isBusy() && !f.source->isRunning());
        QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
    }

    void disposeDuringProbeIsSilent() {
        Fixture f;
        f.service->holdProbes = true;
        f.service->results = {EncryptedWifiProbeResult::ok(factorySettings())};
        f.makeScriptedSource();
        spawn(f.source->start(), "test start");
        QTRY_COMPARE(f.service->probes, 1);
        f.source->dispose();
        // dispose() is not awaited, so the release of the session is polled for.
        QTRY_VERIFY(f.service->releases >= 1);
        // Notifications up to this point are not judged; from here on the late probe must cause
        // none.
        const int seen = f.notifications;
        f.service->open(0);
        QTRY_COMPARE(f.service->probesDone, 1);
        test::spinFor(100ms);
        QCOMPARE(f.notifications, seen);
        QVERIFY(!f.source->needsPasswordSetup());
        QVERIFY(!f.pending());
    }

    // A success and two failures. Both failures show their reason after "Save failed: " and differ
    // in the flag passed to failed().
    void applyWifiPassword_data() {
        QTest::addColumn<EncryptedWifiPasswordApplyResult>("result");
        QTest::addColumn<QString>("status");
        QTest::newRow("success") << EncryptedWifiPasswordApplyResult{true, true, true, std::nullopt}
                                 << QString::fromUtf8(
                                        "Restarting Ivro-Scope Encrypted (~1 minute). Forget the old "
                                        "Wi-Fi connection, rejoin with the new password, then "
                                        "continue.");
        QTest::newRow("rule")
            << EncryptedWifiPasswordApplyResult::failed(
                   "Your password is too short - please use at least 8 characters.")
            << "Save failed: Your password is too short - please use at least 8 characters.";
        QTest::newRow("save refused")
            << EncryptedWifiPasswordApplyResult::failed("netcfg_save failed: (no reply)", true)
            << "Save failed: netcfg_save failed: (no reply)";
    }
    void applyWifiPassword() {
        QFETCH(EncryptedWifiPasswordApplyResult, result);
        QFETCH(QString, status);
        Fixture f;
        f.service->results = {EncryptedWifiProbeResult::ok(factorySettings())};
        f.service->applyResult = result;
        f.makeScriptedSource();
        test::runTask(f.source->start());
        QVERIFY(f.source->needsPasswordSetup());
        // With the list empty, the observer notes the next status even if it has not changed. The
        // first notification while applying must therefore already carry the "Saving" text.
        f.statuses.clear();

        const auto got = test::runTask(f.source->applyWifiPassword(kNewPassword));
        QCOMPARE(got.succeeded(), result.succeeded());
        QCOMPARE(f.statuses.first(),
                 QString::fromUtf8("Saving Wi-Fi password on Ivro-Scope Encrypted and restarting…"));
        QCOMPARE(f.source->statusMessage(), status);
        // The gate stays closed either way: after a success until the rejoin.
        QVERIFY(f.source->needsPasswordSetup());
        QVERIFY(!f.source->isBusy() && f.source->isRunning());
        QVERIFY(!f.source->client()->isRunning());
        // The record and the closed gate are separate. Success removes the record, so the next
        // start relies on what the scope answers; after a failure it stays and holds the gate
        // again.
        if (result.succeeded())
            QTRY_VERIFY(!f.pending());
        else
            QVERIFY(f.pending());
    }

    // The scope source's inner source: no gate, straight to the stream.
    void withoutHardwareShutterConnectsDirectly() {
        Fixture f;
        // If it were asked, this result would close the gate, so reaching the stream shows that no
        // probe decided.
        f.service->results = {EncryptedWifiProbeResult::ok(factorySettings())};
        f.makeScriptedSource(false);
        test::runTask(f.source->start());
        QCOMPARE(f.service->probes, 0);
        QVERIFY(f.statuses.contains(
            QString::fromUtf8("Connecting to Ivro-Scope Encrypted video stream (HTTPS :8443)…")));
        QVERIFY(f.source->client()->isRunning());
        QVERIFY(!f.source->needsPasswordSetup() && !f.source->isBusy());
        QVERIFY(!f.pending());
        test::runTask(f.source->stop());
    }

    // The inner source of the scope source streams without the gate and leaves
    // the snapshot button to its owner.
    void innerSourceStreamsWithoutTheButton() {
        test::EncryptedSim sim;
        QVERIFY2(sim.start(), qPrintable(sim.error));
        QVERIFY(sim.run("unlock"));
        Fixture f;
        auto o = f.options(sim.httpsPort, sim.tlsPort);
        o.enableHardwareShutter = false;
        f.makeSource(std::move(o));
        test::runTask(f.source->start());
        QTRY_VERIFY_WITH_TIMEOUT(f.source->isLive(), 10000);
        test::spinFor(300ms); // three times the button's start delay
        QVERIFY(!f.source->photoPushClient()->isRunning());
        // Control and photo push were given the same port, so both counts have to be zero to show
        // that neither the gate nor the button connected.
        QCOMPARE(sim.scope->controlClients(), 0);
        QCOMPARE(sim.scope->pushClients(), 0);
        test::runTask(f.source->stop());
    }

    // Against the simulated scope: factory state, password setup, apply, restart,
    // rejoin, video; photos, a recording and the snapshot button on the way. No
    // password in a log line, a status or the gate file.
    void endToEndAgainstTheSimulatedScope() {
        test::LogCapture log;
        test::EncryptedSim sim;
        QVERIFY2(sim.start(), qPrintable(sim.error));
        QVERIFY(sim.run("restarttime 1"));
        Fixture f;
        // No scripted service here: probes and the password change go to the simulator, whose
        // counters can then confirm them.
        f.makeSource(f.options(sim.httpsPort, sim.tlsPort));

        test::runTask(f.source->start());
        QVERIFY(f.source->needsPasswordSetup());
        QVERIFY(f.pending());
        QCOMPARE(f.source->lastProbeResult()->settings->ssid,
                 std::optional<QString>(devsim::EncryptedScopeDevice::factorySsid));

        // Five characters break the minimum of 8. The password_sets counter at 0 shows that the
        // refusal came before anything was set on the scope.
        const auto refused = test::runTask(f.source->applyWifiPassword("short"));
        QCOMPARE(refused.error,
                 std::optional<QString>("Your password is too short - please use at least 8 characters."));
        QCOMPARE(sim.counter("password_sets"), 0);

        const auto applied = test::runTask(f.source->applyWifiPassword(kNewPassword), 30s);
        QVERIFY2(applied.succeeded(), qPrintable(applied.error.value_or("")));
        QVERIFY(f.source->needsPasswordSetup());
        QVERIFY(f.source->statusMessage().startsWith("Restarting Ivro-Scope Encrypted (~1 minute)."));
        QTRY_VERIFY(!f.pending());
        QTRY_VERIFY_WITH_TIMEOUT(sim.counter("restarts") == 1, 5000);

        // The user rejoins; the screen stops and starts the source. The scope may
        // still be restarting: the gate waits for it.
        test::runTask(f.source->stop());
        // Spawned, because start() may go on probing for as long as the scope is restarting; the
        // test waits for the picture instead.
        spawn(f.source->start(), "restart after rejoin");
        QTRY_VERIFY_WITH_TIMEOUT(f.source->isLive() && !f.source->previewImage().isNull(), 15000);
        QVERIFY(!f.source->needsPasswordSetup());
        QTRY_VERIFY(f.source->canCapturePhoto());

        const auto photo = test::runTask(f.source->capturePhoto(std::nullopt));
        QVERIFY(photo);
        QCOMPARE(f.source->statusMessage(), "Photo saved: " + *photo);
        // Loading the file again shows that it holds a readable image with the size of the preview
        // frames, not just that a path came back.
        QCOMPARE(QImage(*photo).size(), QSize(160, 120));

        test::runTask(f.source->startRecording());
        QVERIFY(f.source->isRecording());
        // The fake encoder counts the frames, so the recording is stopped only after at least
        // three have come through.
        QTRY_VERIFY(f.encoder->frames >= 3);
        const auto video = test::runTask(f.source->stopRecording());
        QVERIFY(video);
        QVERIFY(f.source->statusMessage().startsWith("Video saved ("));

        // The button is listened to once video flows, and no longer after it stops.
        QTRY_VERIFY_WITH_TIMEOUT(f.source->photoPushClient()->isConnected(), 5000);
        // The scope sends presses to the connections it has taken in; its side of
        // the handshake may finish a moment after ours.
        QTRY_COMPARE_WITH_TIMEOUT(sim.counter("push_clients"), 1, 5000);
        // The spy has to exist before the press, or the signal could be missed.
        QSignalSpy presses(f.source.get(), &EncryptedCameraSource::hardwareShutterPressed);
        QVERIFY(sim.run("press"));
        QTRY_COMPARE(presses.size(), 1);
        // Ends the video from the scope's side while the source is still started, so the button's
        // client must stop because the video did, not because of stop().
        QVERIFY(sim.run("drop"));
        QTRY_VERIFY(!f.source->isLive());
        QTRY_VERIFY(!f.source->photoPushClient()->isRunning());

        test::runTask(f.source->stop());
        QVERIFY(!f.source->photoPushClient()->isRunning());
        // The factory password is a public hint of the "unreachable" text; the
        // scope's current password only ever shows masked.
        QVERIFY(!f.gateFile().contains(kNewPassword));
        QVERIFY(!f.gateFile().contains("70319046"));
        for (const QString& s : std::as_const(f.statuses)) {
            QVERIFY2(!s.contains(kNewPassword), qPrintable(s));
            // Searches with "password=" in front, because the "unreachable" text may name the
            // factory password: there a space stands before the number, so it does not match.
            QVERIFY2(!s.contains("password=70319046"), qPrintable(s));
        }
        // These are the lines gathered since `log` was created at the top of the test, so the
        // whole run is searched.
        for (const QString& line : std::as_const(test::LogCapture::lines))
            QVERIFY2(!line.contains(kNewPassword), qPrintable(line));
    }
};

QTEST_MAIN(TestEncryptedCameraSource)
#include "tst_encrypted_camera_source.moc"
