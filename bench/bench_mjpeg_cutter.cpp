// EncryptedMjpegBuffer.add over a realistic motion-JPEG byte stream against
// memchr scanning the same bytes, in this process. See bench/README.md.

#include "camera_like_frames.h"

#include "core/stream/encrypted_mjpeg_buffer.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

using namespace ivro;
using namespace ivro::bench;

namespace {

// One multipart stream is built in memory and walked in equal chunks in two ways: cut feeds them
// to a frame cutter, while memchrScan only looks for FF bytes. main first checks that the cutter
// finds every picture, then times both in each round and relates the cutter to the scan next to
// it, so that a busy machine weighs on both alike.
constexpr qsizetype kChunk = 16 * 1024;
constexpr int kRounds = 9;

QByteArray motionJpegStream(int frames) {
    // Twelve different pictures are encoded and then repeated in turn, which varies the data
    // without encoding one for each frame.
    QList<QByteArray> pictures;
    for (int i = 0; i < 12; ++i)
        pictures.append(cameraLikeJpeg(1280, 720, 100 + i));
    QByteArray stream = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";
    for (int i = 0; i < frames; ++i) {
        const QByteArray& jpeg = pictures[i % pictures.size()];
        stream +=
            "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
            "\r\nX-Timestamp: " + QByteArray::number(i * 33) + "\r\n\r\n";
        stream += jpeg;
        stream += "\r\n";
    }
    return stream;
}

// The peer: find every FF byte of the stream, chunk by chunk, with memchr.
qsizetype memchrScan(const QByteArray& stream) {
    qsizetype hits = 0;
    for (qsizetype at = 0; at < stream.size(); at += kChunk) {
        const char* p = stream.constData() + at;
        // The last chunk is usually short: 40000 bytes give two of 16384 and one of 7232.
        const char* end = p + std::min(kChunk, stream.size() - at);
        while (p < end) {
            const void* hit = std::memchr(p, 0xFF, size_t(end - p));
            if (!hit)
                break;
            ++hits;
            // The search resumes one byte after the hit, so two FF bytes in a row count as two.
            p = static_cast<const char*>(hit) + 1;
        }
    }
    return hits;
}

// Every call starts with an empty buffer, so no bytes carry over between timings. A picture that
// spans several chunks is counted when the add that completes it returns it.
qsizetype cut(const QByteArray& stream) {
    EncryptedMjpegBuffer buffer;
    qsizetype frames = 0;
    for (qsizetype at = 0; at < stream.size(); at += kChunk)
        frames += buffer.add(QByteArrayView(stream).sliced(at, std::min(kChunk, stream.size() - at))).size();
    return frames;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int frames = 600;
    const QByteArray stream = motionJpegStream(frames);
    const double mb = stream.size() / 1e6;
    std::printf("Motion-JPEG cutting: %d camera-like 1280x720 JPEGs with multipart headers, %.1f MB, "
                "%lld-byte chunks\n"
                "Load average at start: %.2f\n",
                frames, mb, static_cast<long long>(kChunk), loadAverage());

    // Being volatile, it makes each result count as used, so the compiler can't drop the timed
    // work.
    volatile qsizetype sink = 0;
    if (cut(stream) != frames) {
        std::fprintf(stderr, "cutter returned the wrong number of frames\n");
        return 1;
    }
    Comparison ours, peer;
    for (int round = 0; round < kRounds; ++round) {
        const Cost scan = medianCost(3, [&] { sink = sink + memchrScan(stream); });
        const Cost cutter = medianCost(3, [&] { sink = sink + cut(stream); });
        // The scan is its own reference; the cutter's ratios use the scan of the same round.
        peer.add(scan, scan);
        ours.add(cutter, scan);
    }
    // Medians are in milliseconds: 60 MB in 20 ms is 3000 MB/s.
    const double scanMBs = mb / (median(peer.wall) / 1e3);
    const double cutMBs = mb / (median(ours.wall) / 1e3);
    std::printf("    memchr scan for FF (peer)          %7.0f MB/s  (%.2f ms wall, %.2f ms CPU)\n", scanMBs,
                median(peer.wall), median(peer.cpu));
    std::printf("    EncryptedMjpegBuffer.add           %7.0f MB/s  (%.2f ms wall, %.2f ms CPU)\n", cutMBs,
                median(ours.wall), median(ours.cpu));
    // The ratios are time over time, so their inverse is a speed: a cutter taking twice as long as
    // the scan shows as 0.5×.
    std::printf("    speed relative to the scan: %.2f× (wall), %.2f× (CPU)   [aim: >= 0.5×]\n",
                1.0 / median(ours.wallRatio), 1.0 / median(ours.cpuRatio));
    return 0;
}
