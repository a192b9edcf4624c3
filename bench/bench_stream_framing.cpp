// The two byte-stream parsers that run on the UI thread, fed 8 MiB in the
// 1,460-byte pieces of a TCP connection: the encrypted scope's packet framing
// (frames taken after every piece, as the photo-push client does) and the
// motion-JPEG cutter. The peer appends the same bytes in the same pieces to a
// plain buffer, in this process. See bench/README.md.

#include "camera_like_frames.h"

#include "core/encrypted/encrypted_pkt.h"
#include "core/stream/encrypted_mjpeg_buffer.h"

#include <QGuiApplication>

#include <cstdio>
#include <functional>

using namespace ivro;
using namespace ivro::bench;

namespace {

// An 8 MiB stream makes 5,746 pieces, the last one 908 bytes long.
constexpr qsizetype kPiece = 1460;
constexpr qsizetype kMiB = 1024 * 1024;
constexpr int kRounds = 5;

// Builds a 13-byte header and the payload: four magic bytes, four zero bytes, the type, then the
// payload length with its highest byte first. A payload of 17 bytes has the length bytes 00 00 00
// 11 and makes a frame of 30 bytes.
QByteArray pktFrame(quint8 type, const QByteArray& payload) {
    QByteArray out(EncryptedPkt::magic, 4);
    out += QByteArray(4, '\0');
    out.append(char(type));
    const quint32 n = quint32(payload.size());
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return out + payload;
}

// The same seed gives the same bytes in every run, so rounds and runs stay comparable.
QByteArray noise(qsizetype size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 state = seed;
    for (qsizetype i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies on. The
        // top byte is used because the low bits of such a generator repeat after short cycles.
        state = state * 1664525u + 1013904223u;
        char c = char(state >> 24);
        // Never FF: no marker of either format inside.
        out[i] = c == char(0xFF) ? char(0x7F) : c;
    }
    return out;
}

// Only whole parts are added, so the stream ends at the end of a picture and can be longer than
// asked by up to one part.
QByteArray multipart(qsizetype atLeast) {
    QList<QByteArray> pictures;
    for (int i = 0; i < 6; ++i)
        pictures.append(cameraLikeJpeg(1280, 720, 200 + i));
    QByteArray stream;
    for (int i = 0; stream.size() < atLeast; ++i) {
        const QByteArray& jpeg = pictures[i % pictures.size()];
        stream +=
            "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
            "\r\n\r\n" + jpeg + "\r\n";
    }
    return stream;
}

// The sink gets views into the stream, not copies, so the cost of cutting is about the same for
// parser and peer.
template <typename Sink> void inPieces(const QByteArray& stream, Sink sink) {
    for (qsizetype at = 0; at < stream.size(); at += kPiece)
        sink(QByteArrayView(stream).sliced(at, std::min(kPiece, stream.size() - at)));
}

// The peer: the same bytes appended, piece by piece, to one growing buffer.
qsizetype append(const QByteArray& stream) {
    // No space is reserved, so the peer's time includes the buffer's growth.
    QByteArray all;
    inPieces(stream, [&](QByteArrayView piece) { all.append(piece); });
    return all.size();
}

// Asks for frames after each piece even while one is incomplete: a single 8 MiB frame means 5,746
// calls for one result. A new buffer for each run keeps leftovers of one run out of the next.
qsizetype takePackets(const QByteArray& stream) {
    EncryptedPktBuffer buffer;
    qsizetype frames = 0;
    inPieces(stream, [&](QByteArrayView piece) {
        buffer.add(piece);
        frames += buffer.takeFrames().size();
    });
    return frames;
}

qsizetype cutImages(const QByteArray& stream) {
    EncryptedMjpegBuffer buffer;
    qsizetype frames = 0;
    inPieces(stream, [&](QByteArrayView piece) { frames += buffer.add(piece).size(); });
    return frames;
}

// The first, untimed run checks the frame count, so a parser that loses frames cannot pass as a
// fast one. Each round then sets one run of the parser against the middle one of three runs of the
// peer.
void measure(const char* name, const QByteArray& stream, qsizetype expected,
             const std::function<qsizetype(const QByteArray&)>& ours) {
    if (ours(stream) != expected) {
        std::fprintf(stderr, "%s: wrong number of frames\n", name);
        std::exit(1);
    }
    // Writing to a volatile keeps the compiler from dropping calls whose result is otherwise
    // unused. It is spelled out because C++20 deprecates += on a volatile.
    volatile qsizetype sink = 0;
    Comparison comparison;
    // Comparison keeps the peer only as part of the ratios, so its times are collected here for
    // printing.
    std::vector<double> peerWall;
    for (int round = 0; round < kRounds; ++round) {
        const Cost peer = medianCost(3, [&] { sink = sink + append(stream); });
        const Cost cost = medianCost(1, [&] { sink = sink + ours(stream); });
        comparison.add(cost, peer);
        peerWall.push_back(peer.wall);
    }
    std::printf("  %-44s %6.1f MiB  ours %9.2f ms  append %7.2f ms  ratio %7.2f× (CPU %7.2f×)\n", name,
                double(stream.size()) / kMiB, median(comparison.wall), median(peerWall),
                median(comparison.wallRatio), median(comparison.cpuRatio));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("Stream framing, %lld-byte pieces; ratio = our time / appending the same pieces\n"
                "Load average at start: %.2f\n",
                static_cast<long long>(kPiece), loadAverage());

    std::printf("Packet framing (frames taken after every piece):\n");
    measure("one 8 MiB frame", pktFrame(2, noise(8 * kMiB, 1)), 1, takePackets);
    // Each turn adds two frames of 30 and 43 bytes, so nearly all pieces hold several frames and
    // many frames are split between two pieces.
    QByteArray notices;
    while (notices.size() < 8 * kMiB)
        notices += pktFrame(3, "{\"event\":\"photo\"}") + pktFrame(2, "{\"WIFI_SSID\":\"IvroScope-5A01\"}");
    // The expected number comes from the parser itself, so here the check in measure tells whether
    // a second run agrees with the first.
    const qsizetype noticeFrames = takePackets(notices);
    measure("8 MiB of small frames", notices, noticeFrames, takePackets);
    measure("8 MiB of garbage", noise(8 * kMiB, 2), 0, takePackets);

    std::printf("Motion-JPEG cutter:\n");
    const QByteArray frames = multipart(8 * kMiB);
    measure("8 MiB of 1280x720 camera frames", frames, cutImages(frames), cutImages);
    measure("8 MiB without a start marker", noise(8 * kMiB, 3), 0, cutImages);
    // FF D8 opens a JPEG image, and since the noise holds no FF, the closing FF D9 never comes.
    measure("8 MiB image without an end (over 5 MiB)", QByteArray("\xFF\xD8", 2) + noise(8 * kMiB, 4), 0,
            cutImages);
    // Twice the bytes of the 8 MiB case above: time that grows in step with the stream doubles,
    // and anything steeper shows up between the two rows.
    measure("16 MiB without a start marker", noise(16 * kMiB, 5), 0, cutImages);
    return 0;
}
