// ctest-label: unit
#include "core/stream/stream_types.h"

#include <QtTest>

using namespace ivro;

// Checks the text that printed() gives for connection states and transports, one table row per
// value, and the counting of MoLinkFpsCounter. No event loop or device is involved.
class TestStreamTypes : public QObject {
    Q_OBJECT
private slots:
    void printedStateNames_data() {
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("legacy") << printed(IvroScopeConnectionState::reconnecting)
                                << "IvroScopeConnectionState.reconnecting";
        QTest::newRow("encrypted") << printed(EncryptedConnectionState::streaming)
                                   << "EncryptedConnectionState.streaming";
        // The cast from a number pins the enumerator's position as well as its text: moving
        // discovering away from value 1 fails this row.
        QTest::newRow("molink index 1")
            << printed(static_cast<MoLinkConnectionState>(1)) << "MoLinkConnectionState.discovering";
        QTest::newRow("molink last") << printed(MoLinkConnectionState::reconnecting)
                                     << "MoLinkConnectionState.reconnecting";
        QTest::newRow("transport 0") << printed(static_cast<ScopeWifiTransport>(0))
                                     << "ScopeWifiTransport.encrypted";
        QTest::newRow("transport 1") << printed(ScopeWifiTransport::ivroScope)
                                     << "ScopeWifiTransport.ivroScope";
    }
    void printedStateNames() {
        // This local QString hides the printed() overloads for the rest of the slot, so they are
        // called in the data function instead.
        QFETCH(QString, printed);
        QFETCH(QString, expected);
        QCOMPARE(printed, expected);
    }

    void fpsCounterConsumes() {
        MoLinkFpsCounter c;
        c.record();
        c.record();
        QCOMPARE(c.consumePerSecond(), 2);
        // The read before took both records and left zero, so a second read without new frames
        // gives 0.
        QCOMPARE(c.consumePerSecond(), 0);
        c.record();
        // One record is outstanding here, so the 0 below can only come from reset().
        c.reset();
        QCOMPARE(c.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStreamTypes)
#include "tst_stream_types.moc"
