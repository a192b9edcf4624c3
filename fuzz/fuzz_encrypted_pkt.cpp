// The encrypted scope's packet framing and the reply texts read from it.
//
// Input: a mode byte, a chunking seed, then
//   mode even: arbitrary bytes, frames taken after every piece;
//   mode odd:  frames to round-trip, each a type byte, a 4-byte sequence, a
//              2-byte length and that many payload bytes; type 1 goes through
//              the command builder with the payload as Latin-1 text.
// Every payload's text is also run through the reply helpers, and a status line
// made of it must never show a password that was put into it.

#include "fuzz_support.h"

#include "core/encrypted/encrypted_pkt.h"
#include "core/encrypted/encrypted_wifi_password_service.h"

using namespace ivro;
using namespace ivro::fuzz;

namespace {

QByteArray frameBytes(quint8 type, quint32 sequence, const QByteArray& payload) {
    QByteArray out(EncryptedPkt::magic, 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((sequence >> shift) & 0xFF));
    out.append(char(type));
    const quint32 length = quint32(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((length >> shift) & 0xFF));
    return out + payload;
}

void checkReplyHelpers(const EncryptedPktFrame& frame, qsizetype at) {
    const QString text = frame.payloadAsString();
    encryptedControlLooksOk(text);
    isEncryptedPhotoPushPayload(frame.payload);
    encryptedNetcfgValueOf(text);
    for (const char* setting : {"WIFI_SSID", "WIFI_PASSWORD", "WIFI_PASSWORD_CHANGE"}) {
        const auto named = encryptedNetcfgValueOf(text, QLatin1String(setting));
        FUZZ_CHECK(!named || named == encryptedNetcfgValueOf(text),
                   "a named value differs from the last value");
    }
    // A password anywhere in a reply never reaches the status line.
    static const QString secret = QStringLiteral("Secret-Pass-42");
    const qsizetype cut = text.isEmpty() ? 0 : at % (text.size() + 1);
    const QString withSecret = text.left(cut) + secret + text.mid(cut);
    const QString shown = EncryptedWifiPasswordService::_replyForStatus(withSecret, {secret});
    FUZZ_CHECK(!shown.contains(secret), "a password reached a status line");
    FUZZ_CHECK(!shown.contains(QLatin1String("70319046")), "the factory password reached a status line");
    FUZZ_CHECK(shown.size() <= 161, "a status line longer than its limit");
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
    QList<EncryptedPktFrame> sent;
    if (roundTrip) {
        while (in.left() >= 7) {
            EncryptedPktFrame frame;
            frame.type = in.byte();
            frame.sequence = in.number(4);
            const QByteArray payload = in.bytes(in.number(2));
            if (frame.type == EncryptedPkt::typeCommandRequest) {
                const QString command = QString::fromLatin1(payload);
                stream += buildEncryptedCmdRequest(command, frame.sequence);
                frame.payload = command.toUtf8();
            } else {
                stream += frameBytes(quint8(frame.type), frame.sequence, payload);
                frame.payload = payload;
            }
            sent << frame;
        }
    } else {
        stream = in.rest();
    }

    EncryptedPktBuffer buffer;
    QList<EncryptedPktFrame> taken;
    qsizetype added = 0;
    qsizetype consumed = 0;
    chunker.feed(stream, [&](QByteArrayView chunk) {
        buffer.add(chunk);
        added += chunk.size();
        for (EncryptedPktFrame& frame : buffer.takeFrames()) {
            FUZZ_CHECK(quint32(frame.payload.size()) <= EncryptedPkt::maxPayloadSize,
                       "payload over the limit");
            FUZZ_CHECK(frame.type >= 0 && frame.type <= 255, "type out of range");
            consumed += EncryptedPkt::headerSize + frame.payload.size();
            checkReplyHelpers(frame, added);
            taken << std::move(frame);
        }
        FUZZ_CHECK(consumed + buffer.bufferedSize() <= added, "more bytes taken or kept than were added");
    });
    if (roundTrip) {
        FUZZ_CHECK(taken.size() == sent.size(), "not every frame came back");
        for (qsizetype i = 0; i < taken.size(); ++i) {
            FUZZ_CHECK(taken[i].type == sent[i].type && taken[i].sequence == sent[i].sequence &&
                           taken[i].payload == sent[i].payload,
                       "a frame came back changed");
        }
        FUZZ_CHECK(buffer.bufferedSize() == 0, "bytes left over after whole frames");
    }
    buffer.clear();
    FUZZ_CHECK(buffer.bufferedSize() == 0 && buffer.takeFrames().isEmpty(), "clear left something behind");
    return 0;
}
