// The MoLink camera's stream: socket buffer and frame parser, fed the way a TCP
// connection feeds them (arbitrary pieces), then ended.
//
// Input: a mode byte, a chunking seed, then
//   mode even: arbitrary stream bytes;
//   mode odd:  frames to round-trip, each a 2-byte little-endian length and
//              that many bytes, framed on the camera's wire format; every one
//              must come back as sent.

#include "fuzz_support.h"

#include "core/molink/molink_config.h"
#include "core/molink/molink_socket_buffer.h"
#include "core/molink/molink_stream_parser.h"

#include <QtEndian>

using namespace ivro;
using namespace ivro::fuzz;

namespace {

// The camera's wire format: marker, 32-byte header with the length at offset 4,
// the JPEG with its middle byte inverted, a 9-byte trailer.
QByteArray wireFrame(const QByteArray& jpeg) {
    QByteArray header(MoLinkConfig::frameHeaderLength, '\0');
    qToLittleEndian<qint32>(qint32(jpeg.size()), header.data() + 4);
    QByteArray payload = jpeg;
    if (payload.size() > 2)
        payload[payload.size() / 2] = char(~uchar(payload[payload.size() / 2]));
    return MoLinkConfig::boundaryStart() + header + payload + QByteArray("BoundaryE");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const bool roundTrip = in.byte() & 1;
    Chunker chunker(in.byte());

    QByteArray stream;
    QList<QByteArray> sent;
    if (roundTrip) {
        while (!in.atEnd()) {
            QByteArray jpeg = in.bytes(std::max<qsizetype>(1, in.number(2)));
            if (jpeg.isEmpty())
                break;
            stream += wireFrame(jpeg);
            sent << jpeg;
        }
    } else {
        stream = in.rest();
    }

    MoLinkSocketBuffer buffer(nullptr, std::chrono::milliseconds(3000));
    int invalidSizes = 0;
    QStringList lost;
    MoLinkStreamParser parser(
        MoLinkConfig::boundaryStart(), QByteArray(9, '\0'), [&](qint32) { ++invalidSizes; },
        [&](const QString& reason) { lost << reason; });
    QList<QByteArray> frames;
    bool running = true;
    {
        QCoro::Task<> parse = parser.parse(
            buffer, [&] { return running; },
            [&](QByteArray jpeg) {
                FUZZ_CHECK(jpeg.size() >= MoLinkConfig::minJpegLength &&
                               jpeg.size() <= MoLinkConfig::maxJpegLength,
                           "frame length out of range");
                frames << std::move(jpeg);
            });
        chunker.feed(stream, [&](QByteArrayView chunk) {
            buffer.addChunk(chunk);
            // Never more than the unread bytes and one largest frame ahead.
            FUZZ_CHECK(buffer.capacity() <=
                           std::max<qsizetype>(MoLinkConfig::receiveBufferCapacity,
                                               2 * (buffer.unread() + MoLinkConfig::maxJpegLength)),
                       "receive buffer grew beyond its bound");
        });
        buffer.endOfStream();
        FUZZ_CHECK(parse.isReady(), "the parse did not end with the stream");
        FUZZ_CHECK(lost.size() == 1, "one connection-lost report at the end");
    }
    if (roundTrip) {
        FUZZ_CHECK(frames == sent, "a framed payload did not come back as sent");
        FUZZ_CHECK(invalidSizes == 0, "a valid length was refused");
    }
    return 0;
}
