// The motion-JPEG cutter, against the rule written the plain way (join all,
// cut every FF D8 … FF D9, drop images over 5 MiB): the same images, each
// starting FF D8 and ending FF D9, and never more held than one largest image.
//
// Input: a chunking seed, then building steps, each an opcode byte and its
// arguments, so that short inputs can make streams of many megabytes:
//   0: literal bytes (2-byte length, the bytes);
//   1: one byte repeated (the byte, a 2-byte count);
//   2: an image of one repeated byte (the byte, a 2-byte count): FF D8 … FF D9;
//   3: a start marker alone.
// With the opcode's bits 2-4 all set a count is taken 192 times (up to 12 MiB):
// long runs reach the size limits, short ones keep the fuzzer quick. The stream
// is held to 24 MiB.

#include "fuzz_support.h"

#include "core/stream/encrypted_mjpeg_buffer.h"

using namespace ivro;
using namespace ivro::fuzz;

namespace {

constexpr qsizetype kLongestStream = 24 * 1024 * 1024;
constexpr quint8 kLongRun = 0x1C;
constexpr qsizetype kLongRunFactor = 192;

QList<QByteArray> plainRule(const QByteArray& all) {
    QList<QByteArray> out;
    qsizetype p = 0;
    for (;;) {
        const qsizetype start = all.indexOf("\xFF\xD8", p);
        if (start < 0)
            break;
        const qsizetype end = all.indexOf("\xFF\xD9", start + 2);
        if (end < 0)
            break;
        if (end + 2 - start <= EncryptedMjpegBuffer::kMaxFrameBytes)
            out << all.mid(start, end + 2 - start);
        p = end + 2;
    }
    return out;
}

QByteArray buildStream(Reader& in) {
    QByteArray stream;
    while (!in.atEnd() && stream.size() < kLongestStream) {
        const quint8 op = in.byte();
        const qsizetype factor = (op & kLongRun) == kLongRun ? kLongRunFactor : 1;
        switch (op % 4) {
        case 0:
            stream += in.bytes(in.number(2));
            break;
        case 1: {
            const char fill = char(in.byte());
            stream += QByteArray(qsizetype(in.number(2)) * factor, fill);
            break;
        }
        case 2: {
            const char fill = char(in.byte());
            stream += QByteArray("\xFF\xD8", 2) + QByteArray(qsizetype(in.number(2)) * factor, fill) +
                      QByteArray("\xFF\xD9", 2);
            break;
        }
        default:
            stream += QByteArray("\xFF\xD8", 2);
        }
    }
    stream.truncate(kLongestStream);
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Chunker chunker(in.byte());
    const QByteArray stream = buildStream(in);

    EncryptedMjpegBuffer buffer;
    QList<QByteArray> frames;
    chunker.feed(stream, [&](QByteArrayView chunk) {
        for (QByteArray& frame : buffer.add(chunk)) {
            FUZZ_CHECK(frame.size() >= 4 && frame.size() <= EncryptedMjpegBuffer::kMaxFrameBytes,
                       "image size out of range");
            FUZZ_CHECK(frame.startsWith("\xFF\xD8") && frame.endsWith("\xFF\xD9"),
                       "image does not run from FF D8 to FF D9");
            frames << std::move(frame);
        }
        FUZZ_CHECK(buffer.pendingSize() < EncryptedMjpegBuffer::kMaxFrameBytes,
                   "held more than one largest image");
    });
    FUZZ_CHECK(frames == plainRule(stream), "images differ from the plain rule");
    return 0;
}
