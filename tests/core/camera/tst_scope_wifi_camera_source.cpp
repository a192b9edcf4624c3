// ctest-label: unit
#include "core/camera/scope_wifi_camera_source.h"
#include "core/encrypted/encrypted_photo_push_client.h"
#include "core/encrypted/encrypted_wifi_password_gate_store.h"
#include "core/encrypted/encrypted_wifi_password_service.h"
#include "core/ivro_scope/ivro_scope_shutter_client.h"
#include "core/support/shared_qobject.h"
#include "testlib/test_support.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// What happened, in order, across the fakes.
using Log = std::shared_ptr<QStringList>;

// An inner source whose liveness the test sets.
class FakeInner : public CameraSource {
public:
    FakeInner(QString name, Log log) : _name(std::move(name)), _log(std::move(log)) {}
    void setLive(bool live) {
        _live = live;
        _emit();
    }
    QString host;
    bool autoReconnect = false;
    bool recording = false;
    bool liveOnStart = true;
    // How often anything asked whether it is live; the scope source's loop asks
    // at every poll.
    mutable int looks = 0;
    // With a schedule clock, live from liveFromMs after start (-1: never) for
    // liveForMs (-1: for good), read on that clock instead of setLive().
    const Clock* scheduleClock = nullptr;
    int liveFromMs = -1;
    int liveForMs = -1;

    bool isLive() const override {
        ++looks;
        if (!scheduleClock)
            return _live;
        if (!_running || liveFromMs < 0)
            return false;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(scheduleClock->steadyNow() - _startedAt)
                .count();
        return ms >= liveFromMs && (liveForMs < 0 || ms < liveFromMs + liveForMs);
    }
    bool isRunning() const override { return _running; }
    bool isBusy() const override { return false; }
    bool isRecording() const override { return recording; }
    bool isRecordingPaused() const override { return false; }
    bool isSavingVideo() const override { return _saving; }
    std::optional<double> videoSaveProgress() const override { return std::nullopt; }
    QString statusMessage() const override {
        return _name + (_saving ? " saving" : _live ? " live" : " waiting");
    }
    bool canCapturePhoto() const override { return _live; }
    bool supportsVideoRecording() const override { return true; }
    bool supportsPauseRecording() const override { return true; }
    bool isFrozen() const override { return false; }
    Micros recordingElapsed() const override { return Micros{0}; }
    bool suggestOpenWifiSettings() const override { return false; }
    bool needsPasswordSetup() const override { return false; }
    QCoro::Task<> start() override {
        *_log << _name + " start";
        _running = true;
        if (scheduleClock)
            _startedAt = scheduleClock->steadyNow();
        else if (liveOnStart)
            setLive(true);
        co_return;
    }
    QCoro::Task<> stop() override {
        *_log << _name + " stop";
        if (scheduleClock)
            _stoppedAt = scheduleClock->steadyNow();
        _running = false;
        _live = false;
        co_return;
    }
    void dispose() override {
        *_log << _name + " dispose";
        CameraSource::dispose();
    }
    QCoro::Task<> startRecording() override {
        recording = true;
        co_return;
    }
    QCoro::Task<std::optional<QString>> stopRecording() override {
        *_log << _name + " stopRecording";
        recording = false;
        _saving = true;
        _emit();
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        _saving = false;
        _emit();
        co_return QStringLiteral("/videos/saved.mp4");
    }
    QCoro::Task<> pauseRecording() override { co_return; }
    QCoro::Task<> resumeRecording() override { co_return; }
    QCoro::Task<std::optional<QString>> capturePhoto(std::optional<LiveViewTransformSnapshot>) override {
        co_return QStringLiteral("/photos/p.jpg");
    }
    QCoro::Task<> setFrozen(bool) override { co_return; }
    QImage previewImage() const override { return _picture; }
    std::optional<double> previewAspectRatio() const override { return std::nullopt; }
    QString previewEmptyText() const override { return _name + " no picture"; }
    void showPicture(const QImage& picture) {
        _picture = picture;
        emit previewChanged();
    }

private:
    QString _name;
    Log _log;
    QImage _picture;
    bool _live = false;
    bool _running = false;
    SteadyTime _startedAt;
    SteadyTime _stoppedAt;

public:
    SteadyTime startedAt() const { return _startedAt; }
    SteadyTime stoppedAt() const { return _stoppedAt; }
    bool _saving = false;
};

// A control channel that answers from a script: each probe takes the next
// result (the last one repeats).
class ScriptedService : public EncryptedWifiPasswordService {
public:
    QList<EncryptedWifiProbeResult> probes{EncryptedWifiProbeResult::unreachable("refused")};
    EncryptedWifiPasswordApplyResult applyResult{true, true, true, std::nullopt};
    int probeCount = 0;
    int releases = 0;
    QStringList appliedHosts;

    QCoro::Task<EncryptedWifiProbeResult> probe(QString) override {
        const EncryptedWifiProbeResult result = probes[std::min<qsizetype>(probeCount, probes.size() - 1)];
        ++probeCount;
        co_return result;
    }
    QCoro::Task<EncryptedWifiPasswordApplyResult> applyPassword(QString, QString host) override {
        appliedHosts << host;
        co_return applyResult;
    }
    QCoro::Task<> releaseHeldSession() override {
        ++releases;
        co_return;
    }
};

EncryptedWifiSettings settings(const QString& change) {
    return EncryptedWifiSettings{QStringLiteral("scope-net"), QStringLiteral("12345678"), change};
}

struct ProbeCall {
    QString transport;
    std::chrono::milliseconds timeout;
};

// A scope source over fakes with short waits, and a record of what it did.
struct Fixture {
    Log log = std::make_shared<QStringList>();
    QTemporaryDir gateFolder;
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    std::shared_ptr<EncryptedWifiPasswordGateStore> gate;
    bool encryptedAnswers = false;
    bool legacyAnswers = false;
    std::chrono::milliseconds probeTakes{0};
    QList<ProbeCall> probeCalls;
    QList<std::shared_ptr<FakeInner>> made;
    // Applied to every inner source made.
    std::function<void(FakeInner&)> shapeInner;
    QStringList statuses;
    // What the source measures its time limits with; moves only when told to.
    FakeClock limits;
    QTcpServer closedPort;
    std::shared_ptr<ScopeWifiCameraSource> source;

    explicit Fixture(ScopeWifiTimings timings = shortTimings()) {
        gate = std::make_shared<EncryptedWifiPasswordGateStore>([this] { return gateFolder.path(); });
        // The button clients get a port where nothing listens.
        closedPort.listen(QHostAddress::LocalHost, 0);
        const quint16 nowhere = closedPort.serverPort();
        closedPort.close();

        ScopeWifiCameraSource::Options o;
        o.timings = timings;
        o.clock = &limits;
        o.passwordService = service;
        o.gateStore = gate;
        o.shutterPort = nowhere;
        o.photoPushPort = nowhere;
        const auto factory = [this](QString name) {
            return [this, name] {
                auto inner = makeShared<FakeInner>(name, log);
                if (shapeInner)
                    shapeInner(*inner);
                made << inner;
                *log << name + " made";
                return ScopeWifiInnerSource{inner, [inner](const QString& host, bool autoReconnect) {
                                                inner->host = host;
                                                inner->autoReconnect = autoReconnect;
                                            }};
            };
        };
        o.encryptedFactory = factory("encrypted");
        o.legacyFactory = factory("legacy");
        o.probeEncrypted = [this](QString, std::chrono::milliseconds timeout) -> QCoro::Task<bool> {
            probeCalls << ProbeCall{"encrypted", timeout};
            if (probeTakes > 0ms)
                co_await QCoro::sleepFor(probeTakes);
            co_return encryptedAnswers;
        };
        o.probeLegacy = [this](QString, std::chrono::milliseconds timeout) -> QCoro::Task<bool> {
            probeCalls << ProbeCall{"legacy", timeout};
            if (probeTakes > 0ms)
                co_await QCoro::sleepFor(probeTakes);
            co_return legacyAnswers;
        };
        source = makeShared<ScopeWifiCameraSource>(o);
        source->configure("127.0.0.1");
        source->addObserver([this] {
            if (statuses.isEmpty() || statuses.last() != source->statusMessage())
                statuses << source->statusMessage();
        });
    }
    ~Fixture() {
        test::runTask(source->stop());
        source->dispose();
    }

    static ScopeWifiTimings shortTimings() {
        ScopeWifiTimings t;
        t.passwordWaitStep = 20ms;
        t.encryptedProbeWithLegacy = 2000ms; // passed to the fake probes only
        t.encryptedProbeOnly = 5000ms;
        t.firstMissesRetry = 30ms;
        t.laterMissesRetry = 600ms;
        t.beforeActivation = 10ms;
        t.liveLimit = 500ms;
        t.livePoll = 10ms;
        t.liveSecondLook = 30ms;
        t.afterTearDown = 30ms;
        t.firstGateRecheck = 100ms;
        t.gateRecheckInterval = 200ms;
        t.stickPoll = 10ms;
        t.deadLimit = 400ms;
        t.photoPushDelay = 30ms;
        return t;
    }

    QStringList probedTransports() const {
        QStringList out;
        for (const ProbeCall& c : probeCalls)
            out << c.transport;
        return out;
    }
    FakeInner* active() const { return static_cast<FakeInner*>(source->active()); }
    bool waitLive(int ms = 5000) {
        return QTest::qWaitFor([&] { return source->isLive(); }, ms);
    }
    // Lets the loop come round at least `turns` times while each of its naps
    // lasts at most `nap`, moving the clock past `nap` each time, however slowly
    // the machine runs: a timer started after the loop's nap, and longer, fires
    // after it (twice as long: the loop's naps are coarse timers, a little late).
    void runLoopTurns(int turns, std::chrono::milliseconds nap) {
        for (int i = 0; i < turns; ++i) {
            limits.advance(nap);
            QEventLoop wait;
            QTimer::singleShot(2 * nap, Qt::PreciseTimer, &wait, &QEventLoop::quit);
            wait.exec();
        }
    }
    // Waits until the source's loop has ended: its frame holds the source.
    bool waitLoopEnded(int ms = 5000) {
        return QTest::qWaitFor([&] { return source.use_count() == 1; }, ms);
    }
    // Waits until the source's loop has looked at `inner` `count` more times:
    // what it saw before now is then behind it.
    static bool waitForLooks(const FakeInner& inner, int count) {
        const int seen = inner.looks;
        return QTest::qWaitFor([&] { return inner.looks >= seen + count; }, 5000);
    }
};

} // namespace

class TestScopeWifiCameraSource : public QObject {
    Q_OBJECT
private slots:
    void timingDefaultsAreTheProducts() {
        const ScopeWifiTimings t;
        QCOMPARE(t.passwordWaitStep, 1000ms);
        QCOMPARE(t.encryptedProbeWithLegacy, 2000ms);
        QCOMPARE(t.encryptedProbeOnly, 5000ms);
        QCOMPARE(t.firstMissesRetry, 750ms);
        QCOMPARE(t.laterMissesRetry, 4000ms);
        QCOMPARE(t.beforeActivation, 400ms);
        QCOMPARE(t.liveLimit, 8000ms);
        QCOMPARE(t.livePoll, 100ms);
        QCOMPARE(t.liveSecondLook, 300ms);
        QCOMPARE(t.afterTearDown, 750ms);
        QCOMPARE(t.firstGateRecheck, 2000ms);
        QCOMPARE(t.gateRecheckInterval, 5000ms);
        QCOMPARE(t.stickPoll, 250ms);
        QCOMPARE(t.deadLimit, 12000ms);
        QCOMPARE(t.photoPushDelay, 600ms);
    }

    void legacyScope() {
        Fixture f;
        f.legacyAnswers = true;
        test::runTask(f.source->start()); // returns at once
        QVERIFY(f.source->isRunning());
        QVERIFY(f.waitLive());
        QCOMPARE(f.source->activeTransport(), ScopeWifiTransport::ivroScope);
        QCOMPARE(f.probedTransports(), (QStringList{"encrypted", "legacy"}));
        QCOMPARE(f.probeCalls[0].timeout, 2000ms);
        QCOMPARE(f.active()->host, QString("127.0.0.1"));
        QVERIFY(f.active()->autoReconnect);
        QVERIFY(f.source->shutterClient()->isRunning());
        QVERIFY(!f.source->photoPushClient()->isRunning());
        const QStringList expected{
            "Join the Ivro-Scope Wi-Fi, then waiting for the device…",
            "Checking WIFI_PASSWORD_CHANGE on Ivro-Scope Encrypted (TLS :4433)…",
            "Ivro-Scope Encrypted control (:4433) unreachable — probing video streams…",
            "Checking Ivro-Scope Encrypted for video stream on HTTPS :8443…",
            "Checking Ivro-Scope Legacy for video stream on HTTP :8080…",
            "legacy waiting", // the active source's own text takes over
            "legacy live",
        };
        QCOMPARE(f.statuses.mid(f.statuses.size() - expected.size()), expected);
        QVERIFY(!f.source->suggestOpenWifiSettings());
    }

    void previewIsTheActiveSources() {
        Fixture f;
        QSignalSpy changes(f.source.get(), &CameraSource::previewChanged);
        QCOMPARE(f.source->previewEmptyText(), QString("Detecting Ivro-Scope Encrypted / Legacy…"));
        f.legacyAnswers = true;
        test::runTask(f.source->start());
        QVERIFY(f.waitLive());
        QCOMPARE(f.source->previewEmptyText(), QString("legacy no picture"));
        const int before = changes.count();
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(Qt::green);
        f.active()->showPicture(picture);
        QCOMPARE(changes.count(), before + 1);
        QCOMPARE(f.source->previewImage(), picture);
        // Once the active source goes, so does its picture.
        test::runTask(f.source->stop());
        QVERIFY(f.source->previewImage().isNull());
        QVERIFY(changes.count() > before + 1);
        QCOMPARE(f.source->previewEmptyText(), QString("Detecting Ivro-Scope Encrypted / Legacy…"));
    }

    void confirmedEncryptedScope() {
        Fixture f;
        f.service->probes = {EncryptedWifiProbeResult::ok(settings("1"))};
        f.encryptedAnswers = true;
        test::runTask(f.gate->markPending("127.0.0.1", settings("0")));
        test::runTask(f.source->start());
        QVERIFY(f.waitLive());
        QCOMPARE(f.source->activeTransport(), ScopeWifiTransport::encrypted);
        // Encrypted only, with the long time-out; the legacy scope is not tried.
        QCOMPARE(f.probedTransports(), QStringList{"encrypted"});
        QCOMPARE(f.probeCalls[0].timeout, 5000ms);
        QVERIFY(f.source->encryptedConfirmed());
        QVERIFY(!test::runTask(f.gate->pendingSettings("127.0.0.1")));
        // The button: photo push once the stream is live, the shutter socket not.
        QTRY_VERIFY(f.source->photoPushClient()->isRunning());
        QVERIFY(!f.source->shutterClient()->isRunning());
    }

    void nothingOnTheNetwork() {
        ScopeWifiTimings timings = Fixture::shortTimings();
        timings.laterMissesRetry = 60s; // no fourth pass while the test runs
        Fixture f(timings);
        test::runTask(f.source->start());
        // Three passes of two probes: the first two misses retry after 30 ms ...
        QTRY_VERIFY_WITH_TIMEOUT(f.probeCalls.size() >= 6, 10000);
        QTRY_COMPARE(f.source->missCount(), 3);
        QVERIFY(f.source->suggestOpenWifiSettings());
        QVERIFY(f.statuses.contains("No Ivro-Scope Encrypted or Legacy stream found on 127.0.0.1. Confirm "
                                    "Wi-Fi join, then retrying…"));
        // ... from the third on, after the long wait.
        test::spinFor(300ms);
        QCOMPARE(f.probeCalls.size(), 6);
        QCOMPARE(f.made.size(), 0);
    }

    void dropsShorterThanTheLimitSurvive_data() {
        QTest::addColumn<int>("downMs");
        QTest::addColumn<bool>("survives");
        QTest::newRow("short drop") << 200 << true;
        QTest::newRow("just short of the limit") << 399 << true;
        QTest::newRow("down for the limit") << 400 << false;
        QTest::newRow("stays down") << 1000 << false;
    }
    void dropsShorterThanTheLimitSurvive() {
        QFETCH(int, downMs);
        QFETCH(bool, survives);
        Fixture f;
        f.legacyAnswers = true;
        test::runTask(f.source->start());
        QVERIFY(f.waitLive());
        auto first = f.made.first();
        // Past the second look at the live stream: sticking to it.
        QVERIFY(Fixture::waitForLooks(*first, 4));
        first->setLive(false);
        QVERIFY(Fixture::waitForLooks(*first, 1)); // the drop is seen: down time counts from here
        f.limits.advance(std::chrono::milliseconds(downMs));
        QVERIFY(Fixture::waitForLooks(*first, 1));
        if (survives) {
            first->setLive(true);
            QVERIFY(Fixture::waitForLooks(*first, 1));
            // Long past the limit, but the stream came back before it.
            f.limits.advance(1000ms);
            QVERIFY(Fixture::waitForLooks(*first, 2));
            QCOMPARE(f.source->active(), first.get());
            QCOMPARE(f.made.size(), 1);
            QVERIFY(!f.log->contains("legacy stop"));
        } else {
            // Torn down after 400 ms dead, then probed and activated anew.
            QTRY_VERIFY(f.log->contains("legacy dispose"));
            QVERIFY(f.log->contains("legacy stop"));
            QTRY_VERIFY(f.made.size() >= 2);
        }
    }

    // An activated transport must be live within the live limit, and stay live
    // for the second look: one that never goes live, or is live only for a
    // moment, is torn down at the limit and the next pass probes again; one that
    // goes live a little late is kept.
    void activationWaitsForAStreamThatStaysLive_data() {
        QTest::addColumn<int>("liveFromMs");
        QTest::addColumn<int>("liveForMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("never live") << -1 << -1 << false;
        QTest::newRow("live for a moment") << 0 << 5 << false;
        QTest::newRow("live for a moment, a little late") << 100 << 5 << false;
        QTest::newRow("live a little late") << 200 << -1 << true;
    }
    void activationWaitsForAStreamThatStaysLive() {
        QFETCH(int, liveFromMs);
        QFETCH(int, liveForMs);
        QFETCH(bool, kept);
        // A stream taken for live would be kept this long after it dropped.
        ScopeWifiTimings timings = Fixture::shortTimings();
        timings.deadLimit = 5000ms;
        Fixture f(timings);
        f.legacyAnswers = true;
        f.shapeInner = [&](FakeInner& inner) {
            inner.scheduleClock = &f.limits;
            inner.liveFromMs = liveFromMs;
            inner.liveForMs = liveForMs;
        };
        // The limits' clock moves 10 ms whenever the test looks, from the start:
        // the loop's second look at a stream always comes after at least one step.
        const auto sinceActivatedMs = [&] {
            if (f.made.isEmpty() || !f.made.first()->isRunning())
                return qint64(0);
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(f.limits.steadyNow() -
                                                                                f.made.first()->startedAt())
                              .count());
        };
        test::runTask(f.source->start());
        const bool stopped = QTest::qWaitFor(
            [&] {
                if (!kept || sinceActivatedMs() < 800)
                    f.limits.advance(10ms);
                return f.log->contains("legacy stop") || (kept && sinceActivatedMs() >= 800);
            },
            10000);
        QVERIFY(stopped);
        if (kept) {
            QVERIFY(Fixture::waitForLooks(*f.made.first(), 2)); // the loop saw the clock past the limit
            QCOMPARE(f.made.size(), 1);
            QVERIFY(f.source->isLive());
            QVERIFY(!f.log->contains("legacy stop"));
            return;
        }
        // Given up at the live limit (500 ms), well before the dead limit.
        const qint64 givenUpAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     f.made.first()->stoppedAt() - f.made.first()->startedAt())
                                     .count();
        QVERIFY2(givenUpAt >= 500 && givenUpAt < 5000, qPrintable(QString::number(givenUpAt)));
        QTRY_VERIFY(f.log->contains("legacy dispose"));
        QVERIFY(f.log->indexOf("legacy stop") < f.log->indexOf("legacy dispose"));
        QTRY_VERIFY_WITH_TIMEOUT(f.made.size() >= 2, 3000);
        QVERIFY(f.source->active() != f.made.first().get());
    }

    // Whether the stream stays away or the user stops, the video is saved first,
    // and the user sees the save while it runs.
    void recordingIsSavedBeforeTheStreamGoes_data() {
        QTest::addColumn<bool>("userStops");
        QTest::newRow("stream gone for too long") << false;
        QTest::newRow("user stops") << true;
    }
    void recordingIsSavedBeforeTheStreamGoes() {
        QFETCH(bool, userStops);
        Fixture f;
        f.legacyAnswers = true;
        test::runTask(f.source->start());
        QVERIFY(f.waitLive());
        test::runTask(f.source->startRecording());
        QVERIFY(f.source->isRecording());
        bool saveShown = false;
        f.source->addObserver([&] { saveShown |= f.source->isSavingVideo(); });
        if (userStops) {
            test::runTask(f.source->stop());
        } else {
            f.made.first()->setLive(false);
            // Down past the limit, however slowly the loop comes round.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    f.limits.advance(50ms);
                    return f.log->contains("legacy stopRecording");
                },
                5000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.log->contains("legacy dispose"), 5000);
        QVERIFY(saveShown);
        QVERIFY(f.statuses.contains("legacy saving"));
        const qsizetype saved = f.log->indexOf("legacy stopRecording");
        QVERIFY(saved >= 0);
        QVERIFY(saved < f.log->indexOf("legacy stop"));
        QVERIFY(f.log->indexOf("legacy stop") < f.log->indexOf("legacy dispose"));
    }

    // An encrypted stream found while the control channel did not answer: the
    // gate is asked again while streaming, and a needed change ends the stream.
    void passwordChangeFoundWhileStreaming() {
        Fixture f;
        f.service->probes = {EncryptedWifiProbeResult::unreachable("refused"),
                             EncryptedWifiProbeResult::ok(settings("0"))};
        f.encryptedAnswers = true;
        test::runTask(f.source->start());
        QVERIFY(f.waitLive());
        // The gate is asked again once the first recheck is due, however slowly
        // the loop comes round.
        QVERIFY(QTest::qWaitFor(
            [&] {
                f.limits.advance(20ms);
                return f.source->needsPasswordSetup();
            },
            5000));
        QTRY_VERIFY(f.log->contains("encrypted dispose"));
        QCOMPARE(f.source->active(), nullptr);
        QVERIFY(f.source->statusMessage().startsWith(
            "Ivro-Scope Encrypted requires a Wi-Fi password change before video.\nSSID=scope-net"));
        QVERIFY(!f.source->statusMessage().contains("12345678"));
        QCOMPARE(test::runTask(f.gate->pendingSettings("127.0.0.1"))->ssid, QString("scope-net"));
        // The loop waits on the password panel: no more probing, however long.
        const qsizetype probes = f.probeCalls.size();
        f.limits.advance(1h); // past every recheck and limit
        f.runLoopTurns(5, Fixture::shortTimings().passwordWaitStep);
        QCOMPARE(f.probeCalls.size(), probes);
    }

    void passwordFlow() {
        Fixture f;
        f.service->probes = {EncryptedWifiProbeResult::ok(settings("0"))};
        test::runTask(f.source->start());
        QTRY_VERIFY(f.source->needsPasswordSetup());
        QVERIFY(f.probeCalls.isEmpty());

        f.service->applyResult = EncryptedWifiPasswordApplyResult::failed("Scope refused the password");
        auto failed = test::runTask(f.source->applyWifiPassword("newpassword1"));
        QVERIFY(!failed.succeeded());
        QCOMPARE(f.source->statusMessage(), QString("Save failed: Scope refused the password"));
        QVERIFY(f.source->needsPasswordSetup());

        f.service->applyResult = {true, true, true, std::nullopt};
        QVERIFY(test::runTask(f.source->applyWifiPassword("newpassword1")).succeeded());
        QCOMPARE(
            f.source->statusMessage(),
            QString("Restarting Ivro-Scope Encrypted (~1 minute). Forget the old Wi-Fi connection, rejoin "
                    "with the new password, then continue."));
        QVERIFY(f.source->needsPasswordSetup());
        QVERIFY(!test::runTask(f.gate->pendingSettings("127.0.0.1")));

        // After the rejoin: the first pass is encrypted-only with the long time-out.
        f.encryptedAnswers = true;
        const int gateProbes = f.service->probeCount;
        test::runTask(f.source->resumeAfterManualRejoin());
        QVERIFY(f.statuses.contains("Rejoined — connecting to Ivro-Scope Encrypted…"));
        QVERIFY(f.waitLive());
        QCOMPARE(f.probedTransports(), QStringList{"encrypted"});
        QCOMPARE(f.probeCalls[0].timeout, 5000ms);
        QCOMPARE(f.service->probeCount, gateProbes);
        QVERIFY(f.service->releases >= 1);
    }

    void stopDuringAProbeActivatesNothing() {
        Fixture f;
        f.legacyAnswers = true;
        f.encryptedAnswers = true;
        f.probeTakes = 200ms;
        test::runTask(f.source->start());
        QTRY_COMPARE(f.probeCalls.size(), 1);
        test::runTask(f.source->stop());
        QCOMPARE(f.source->statusMessage(), QString("Disconnected."));
        // The probe comes back after the stop; the loop must end without using it.
        QVERIFY(f.waitLoopEnded());
        QCOMPARE(f.made.size(), 0);
        QCOMPARE(f.probeCalls.size(), 1);
        QVERIFY(!f.source->isRunning());
    }

    // The loop's frame holds the source: a stop or dispose must end it at once,
    // not after a wait that an ending event loop may never finish.
    void stopAndDisposeEndTheLoopAtOnce_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("dispose");
        for (const QString state : {"streaming", "retrying", "password wait"}) {
            QTest::newRow(qPrintable(state + ", stop")) << state << false;
            QTest::newRow(qPrintable(state + ", dispose")) << state << true;
        }
    }
    void stopAndDisposeEndTheLoopAtOnce() {
        QFETCH(QString, state);
        QFETCH(bool, dispose);
        ScopeWifiTimings timings = Fixture::shortTimings();
        timings.stickPoll = timings.firstMissesRetry = timings.passwordWaitStep = 60s;
        Fixture f(timings);
        if (state == "streaming") {
            f.legacyAnswers = true;
            test::runTask(f.source->start());
            QVERIFY(f.waitLive());
        } else if (state == "retrying") {
            test::runTask(f.source->start());
            QTRY_VERIFY(
                f.source->statusMessage().startsWith("No Ivro-Scope Encrypted or Legacy stream found"));
        } else {
            f.service->probes = {EncryptedWifiProbeResult::ok(settings("0"))};
            test::runTask(f.source->start());
            QTRY_VERIFY(f.source->needsPasswordSetup());
        }
        f.runLoopTurns(3, Fixture::shortTimings().afterTearDown); // past the short naps, into the long wait
        QVERIFY(f.source.use_count() > 1);
        if (dispose)
            f.source->dispose();
        else
            test::runTask(f.source->stop());
        QCOMPARE(f.source.use_count(), 1);
    }

    void disposeIsFinalAndSilent() {
        Fixture f;
        f.legacyAnswers = true;
        test::runTask(f.source->start());
        QVERIFY(f.waitLive());
        int calls = 0;
        f.source->addObserver([&] { ++calls; });
        f.source->dispose();
        QVERIFY(f.log->contains("legacy dispose"));
        QVERIFY(!f.log->contains("legacy stop")); // not stopped first
        QVERIFY(f.waitLoopEnded());
        f.limits.advance(1h); // past every limit
        f.runLoopTurns(3, Fixture::shortTimings().afterTearDown);
        QCOMPARE(calls, 0);
        QCOMPARE(f.made.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestScopeWifiCameraSource)
#include "tst_scope_wifi_camera_source.moc"
