// Live preview decode against a bare TurboJPEG decode of the same bytes into the
// same pixel layout (BGRA = QImage::Format_RGB32), measured in this process.
// See bench/README.md.

#include "camera_like_frames.h"

#include "core/media/jpeg_preview_codec.h"
#include "core/media/wifi_jpeg_preview_decoder.h"
#include "core/support/background_job.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>

#include <QCoro/QCoroTask>

#include <turbojpeg.h>

#include <cstdio>

using namespace ivro;
using namespace ivro::bench;

namespace {

// Runs one JPEG through several decode paths and sets each against a bare decode timed in the same
// round. The asynchronous paths start their work and then turn the event loop in spinUntil until a
// flag is set, so their cost includes the trip to the background and back. An empty background job
// is timed the same way, to show what that trip costs without decoding. The main function repeats
// this for two picture sizes.
constexpr int kRounds = 9;
constexpr int kRunsPerRound = 15;

// Keeps one codec handle and one pixel buffer for its whole life, so repeated decodes at one size
// neither set up the codec nor allocate output memory again.
class BareDecoder {
public:
    BareDecoder() : _handle(tjInitDecompress()) {}
    ~BareDecoder() { tjDestroy(_handle); }

    void decode(const QByteArray& jpeg, int denom = 1, int flags = 0) {
        int w = 0, h = 0, sub = 0, cs = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
        tjDecompressHeader3(_handle, data, jpeg.size(), &w, &h, &sub, &cs);
        // A denom of 2 turns 1280x720 into 640x360 during decoding; 1 keeps the full size.
        const tjscalingfactor factor{1, denom};
        w = TJSCALED(w, factor);
        h = TJSCALED(h, factor);
        _pixels.resize(size_t(w) * h * 4);
        if (tjDecompress2(_handle, data, jpeg.size(), _pixels.data(), w, 0, h, TJPF_BGRA, flags) != 0)
            std::fprintf(stderr, "bare decode failed: %s\n", tjGetErrorStr2(_handle));
    }

private:
    tjhandle _handle;
    std::vector<unsigned char> _pixels;
};

// Sleeps in the event loop until `done`. (processEvents with a time limit would
// drop WaitForMoreEvents and spin, stealing the CPU the pool thread decodes on.)
void spinUntil(const bool& done) {
    // The flag is a reference, read afresh after each batch of events, so it must be set by
    // something the event loop runs.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The bytes are taken by value because the coroutine needs them after it suspends. The flag is the
// caller's and must live until it is set, which happens even when decoding fails so that the wait
// can end.
QCoro::Task<> decodeOnce(QByteArray jpeg, bool& done) {
    auto decode = decodeJpegPreviewCodec(std::move(jpeg));
    const QImage image = co_await std::move(decode);
    if (image.isNull())
        std::fprintf(stderr, "preview decode failed\n");
    done = true;
}

// The job does no work and returns 1, so the time is that of queueing, switching threads and
// resuming.
QCoro::Task<> emptyRoundTrip(bool& done) {
    auto hop = runInBackground([] { return 1; });
    done = co_await std::move(hop) == 1;
}

void print(const char* what, const Comparison& c, const char* note) {
    std::printf("    %-30s %6.2f ms wall %5.2f× | %6.2f ms CPU %5.2f×   %s\n", what, median(c.wall),
                median(c.wallRatio), median(c.cpu), median(c.cpuRatio), note);
}

void measure(const QByteArray& jpeg) {
    BareDecoder bare;
    auto decoder = WifiJpegPreviewDecoder::create();
    bool delivered = false;
    QObject::connect(decoder.get(), &WifiJpegPreviewDecoder::imageDecoded, [&] { delivered = true; });
    auto viaCodec = [&] {
        bool done = false;
        decodeOnce(jpeg, done);
        spinUntil(done);
    };
    auto viaDecoder = [&] {
        // Cleared before each offer; otherwise the flag from the run before would end the wait at
        // once.
        delivered = false;
        decoder->offer(jpeg);
        spinUntil(delivered);
    };
    auto hop = [] {
        bool done = false;
        emptyRoundTrip(done);
        spinUntil(done);
    };

    // Warm-up: caches, the pool thread and its codec handle.
    for (int i = 0; i < 5; ++i) {
        bare.decode(jpeg);
        decodeJpegPreviewImage(jpeg);
        viaCodec();
    }
    Comparison peer, sync, async, offered, half, fast, handOff;
    for (int round = 0; round < kRounds; ++round) {
        // The bare decode comes first in each round, and its cost is the divisor for all the other
        // cases of that round.
        const Cost b = medianCost(kRunsPerRound, [&] { bare.decode(jpeg); });
        // Compared with itself, so its ratios are 1 and the row serves as the reference line.
        peer.add(b, b);
        sync.add(medianCost(kRunsPerRound, [&] { decodeJpegPreviewImage(jpeg); }), b);
        async.add(medianCost(kRunsPerRound, viaCodec), b);
        offered.add(medianCost(kRunsPerRound, viaDecoder), b);
        // Scaled and fast-DCT decodes use the same bare decoder, so they differ from the reference
        // only in that one setting.
        half.add(medianCost(kRunsPerRound, [&] { bare.decode(jpeg, 2); }), b);
        fast.add(medianCost(kRunsPerRound, [&] { bare.decode(jpeg, 1, TJFLAG_FASTDCT); }), b);
        handOff.add(medianCost(kRunsPerRound, hop), b);
    }
    decoder->dispose();
    print("bare TurboJPEG decode", peer, "(peer)");
    print("decodeJpegPreviewImage", sync, "same thread, fresh QImage");
    print("decodeJpegPreviewCodec", async, "decoded on the pool, awaited on the event loop");
    print("WifiJpegPreviewDecoder", offered, "offer -> imageDecoded");
    print("bare decode at 1/2 DCT scale", half, "not used; for reference");
    print("bare decode with fast DCT", fast, "not used; for reference");
    print("empty pool round trip", handOff, "the hand-off alone");
}

} // namespace

int main(int argc, char** argv) {
    // Has to happen before the application object is built, as Qt picks its platform plugin there.
    // Offscreen lets the program run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf(
        "Preview decode: medians of %d rounds x %d runs; ratios are to the bare decode of the same round.\n"
        "Load average at start: %.2f\n",
        kRounds, kRunsPerRound, loadAverage());
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        const QByteArray jpeg = cameraLikeJpeg(size.width(), size.height(), 7);
        std::printf("  %dx%d camera-like JPEG, %lld KB\n", size.width(), size.height(),
                    static_cast<long long>(jpeg.size() / 1024));
        measure(jpeg);
    }
    return 0;
}
