// ctest-label: unit
#include "core/media/wifi_jpeg_preview_decoder.h"
#include "core/support/tasks.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/test_support.h"

#include <QtTest>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// A decode the test finishes by hand: each started decode waits for release().
class ManualDecoder : public QObject {
    Q_OBJECT
public:
    // Holds the input of every decode in the order they began, including those that fail later. A
    // frame that was offered but never decoded does not appear.
    QList<QByteArray> started;
    int running = 0;

    // The function keeps a pointer to this object, so the tests declare it before the decoder that
    // calls it.
    WifiJpegPreviewDecoder::DecodeFunction function() {
        return [this](QByteArray bytes) { return decode(this, std::move(bytes)); };
    }
    // Wakes the decode that is waiting now. A decode begun while the signal is being emitted waits
    // for the next release, because Qt does not call connections made during an emission. That
    // lets the tests step through frames one by one.
    void release() { emit go(); }

signals:
    void go();

private:
    // Static, with everything passed as parameters, because a coroutine keeps its parameters in
    // its own frame. Captures of a coroutine lambda would be lost with the lambda object.
    static QCoro::Task<QImage> decode(ManualDecoder* self, QByteArray bytes) {
        // This runs before the first suspension, so the frame is already listed when the call that
        // started the decode returns.
        self->started.append(bytes);
        ++self->running;
        co_await awaitSignal(self, &ManualDecoder::go);
        // Lowered before the outcome is decided, so a failing decode is no longer counted as
        // running either.
        --self->running;
        if (bytes.startsWith("bad"))
            throw IvroError(QStringLiteral("cannot decode"));
        // The frame's text is its width, so tests can tell frames apart.
        QImage image(bytes.toInt(), 3, QImage::Format_RGB32);
        // A new QImage has uninitialized pixels, so they are given a defined colour.
        image.fill(Qt::gray);
        co_return image;
    }
};

// Keeps the image's real size beside the numbers sent with it, so that the two can be compared.
struct Delivery {
    QSize imageSize;
    int width;
    int height;
};

} // namespace

class TestWifiJpegPreviewDecoder : public QObject {
    Q_OBJECT
private slots:
    void tenOffersDuringOneDecodeGiveTwoDecodes() {
        ManualDecoder manual;
        auto decoder = WifiJpegPreviewDecoder::create(manual.function());
        QList<int> delivered;
        QObject::connect(decoder.get(), &WifiJpegPreviewDecoder::imageDecoded,
                         [&](QImage image, int width, int height) {
                             QCOMPARE(image.width(), width);
                             delivered.append(width);
                         });
        // Frame 1 starts at once. Each later frame replaces the one waiting, so 2 to 9 are never
        // decoded and 10 is left.
        for (int i = 1; i <= 10; ++i)
            decoder->offer(QByteArray::number(i));
        QCOMPARE(manual.started, QList<QByteArray>{"1"});
        QVERIFY(decoder->isBusy());

        manual.release(); // frame 1 done; the newest waiting frame (10) starts
        QCOMPARE(delivered, QList<int>{1});
        QCOMPARE(manual.started, (QList<QByteArray>{"1", "10"}));
        manual.release();
        QCOMPARE(delivered, (QList<int>{1, 10}));
        QVERIFY(!decoder->isBusy());
        QCOMPARE(manual.running, 0);

        decoder->offer("11"); // idle again: decoded at once
        manual.release();
        QCOMPARE(delivered, (QList<int>{1, 10, 11}));
        // Eleven frames were offered and three decoded: 1, 10 and 11.
        QCOMPARE(manual.started.size(), 3);
    }

    void realDecodesDeliverTheNewestFrameAtItsOwnSize() {
        auto decoder = WifiJpegPreviewDecoder::create();
        QList<Delivery> delivered;
        QObject::connect(decoder.get(), &WifiJpegPreviewDecoder::imageDecoded,
                         [&](QImage image, int width, int height) {
                             delivered.append({image.size(), width, height});
                         });
        // The loop does not return to the event loop between offers, so the first result is
        // handled only after the last offer. That leaves the first frame, 101 by 51, and the
        // newest, 110 by 60.
        for (int i = 1; i <= 10; ++i)
            decoder->offer(test::gradientJpeg(100 + i, 50 + i));
        QTRY_COMPARE(delivered.size(), 2);
        // Gives a wrongly started third decode time to show up before the count is checked again.
        test::spinFor(50ms);
        QCOMPARE(delivered.size(), 2);
        QCOMPARE(delivered[0].imageSize, QSize(101, 51));
        QCOMPARE(delivered[1].imageSize, QSize(110, 60));
        QCOMPARE(delivered[1].width, 110);
        QCOMPARE(delivered[1].height, 60);
        QVERIFY(!decoder->isBusy());
    }

    void undecodableFrameIsDroppedAndTheNextOneShown() {
        auto decoder = WifiJpegPreviewDecoder::create();
        QList<QSize> delivered;
        QObject::connect(decoder.get(), &WifiJpegPreviewDecoder::imageDecoded,
                         [&](QImage image, int, int) { delivered.append(image.size()); });
        decoder->offer("garbage, not a JPEG");
        // The failure arrives through the event loop. Waiting for the decoder to become idle shows
        // that a failed decode does not leave it busy for good.
        QTRY_VERIFY(!decoder->isBusy());
        QVERIFY(delivered.isEmpty());
        decoder->offer(test::gradientJpeg(64, 48));
        QTRY_COMPARE(delivered, QList<QSize>{QSize(64, 48)});
    }

    void failedDecodeMovesOnToThePendingFrame() {
        ManualDecoder manual;
        auto decoder = WifiJpegPreviewDecoder::create(manual.function());
        QList<int> delivered;
        QObject::connect(decoder.get(), &WifiJpegPreviewDecoder::imageDecoded,
                         [&](QImage, int width, int) { delivered.append(width); });
        decoder->offer("bad");
        decoder->offer("7");
        // The failing decode delivers nothing but must still start the waiting frame, otherwise
        // "7" would be stuck until another offer.
        manual.release();
        QCOMPARE(manual.started, (QList<QByteArray>{"bad", "7"}));
        manual.release();
        QCOMPARE(delivered, QList<int>{7});
    }

    void disposeDuringADecodeDeliversNothingAndIgnoresLaterFrames() {
        ManualDecoder manual;
        auto decoder = WifiJpegPreviewDecoder::create(manual.function());
        int delivered = 0;
        QObject::connect(decoder.get(), &WifiJpegPreviewDecoder::imageDecoded,
                         [&](QImage, int, int) { ++delivered; });
        decoder->offer("5");
        decoder->offer("6"); // waiting
        // Drops the waiting frame 6 at once. Frame 5 is already being decoded and runs to its end.
        decoder->dispose();
        QVERIFY(!decoder->hasPending());
        decoder->offer("7");
        manual.release(); // the decode in flight finishes; its image is dropped
        QCOMPARE(delivered, 0);
        QCOMPARE(manual.started, QList<QByteArray>{"5"});
        // Although the image was dropped, the finished decode still has to clear the busy state.
        QVERIFY(!decoder->isBusy());
    }

    void ownerMayDropTheDecoderWhileADecodeRuns() {
        ManualDecoder manual;
        auto decoder = WifiJpegPreviewDecoder::create(manual.function());
        // A weak pointer observes the decoder's lifetime without extending it.
        std::weak_ptr<WifiJpegPreviewDecoder> weak = decoder;
        decoder->offer("5");
        decoder->dispose();
        decoder.reset();
        QVERIFY(!weak.expired()); // the decode in flight holds it
        manual.release();
        // Finishing the decode gives up the last reference, so the decoder is destroyed before
        // release() returns.
        QVERIFY(weak.expired());
    }

    void clearPendingDropsOnlyTheWaitingFrame() {
        ManualDecoder manual;
        auto decoder = WifiJpegPreviewDecoder::create(manual.function());
        QList<int> delivered;
        QObject::connect(decoder.get(), &WifiJpegPreviewDecoder::imageDecoded,
                         [&](QImage, int width, int) { delivered.append(width); });
        decoder->offer("3");
        decoder->offer("4");
        // Unlike dispose(), this leaves the running decode's delivery intact: frame 3 still
        // arrives and only frame 4 is lost.
        decoder->clearPending();
        manual.release();
        QCOMPARE(delivered, QList<int>{3});
        QCOMPARE(manual.started.size(), 1);
        QVERIFY(!decoder->isBusy());
    }

    void noConsumerMeansImagesAreDropped() {
        ManualDecoder manual;
        auto decoder = WifiJpegPreviewDecoder::create(manual.function());
        decoder->offer("3");
        // Nothing is connected yet, so this image goes nowhere, and the decoder must become idle
        // all the same.
        manual.release();
        QVERIFY(!decoder->isBusy());
        int delivered = 0;
        QObject::connect(decoder.get(), &WifiJpegPreviewDecoder::imageDecoded,
                         [&](QImage, int, int) { ++delivered; });
        decoder->offer("4");
        manual.release();
        // Only frame 4 is counted. Frame 3 is not kept and sent to a consumer that connects later.
        QCOMPARE(delivered, 1);
    }
};

QTEST_GUILESS_MAIN(TestWifiJpegPreviewDecoder)
#include "tst_wifi_jpeg_preview_decoder.moc"
