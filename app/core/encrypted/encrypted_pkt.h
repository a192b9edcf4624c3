#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace ivro {

// The encrypted scope's frame on its TLS port: a 13-byte header (magic "PKT\0",
// sequence u32, type u8, payload length u32, all big-endian) and the payload.
// There is no trailer and no checksum.
struct EncryptedPkt {
    static constexpr qsizetype headerSize = 13;
    // A received length above this cannot be a real frame: the magic was a false match.
    static constexpr quint32 maxPayloadSize = 0x800000;
    static constexpr quint8 typeCommandRequest = 1;
    static constexpr quint8 typeReply = 2;
    static constexpr char magic[4] = {'P', 'K', 'T', '\0'};
};

// A command request frame: type 1, the command's UTF-8 bytes as payload, the low
// 32 bits of `sequence` as its sequence number.
QByteArray buildEncryptedCmdRequest(const QString& command, std::uint64_t sequence);

// The unsigned big-endian 32-bit value of bytes[offset..offset+3]; the caller
// makes sure the four bytes are there.
quint32 _readU32Be(QByteArrayView bytes, qsizetype offset);

// One received frame. The payload is its own copy. A reply carries the sequence
// number of the request it answers.
struct EncryptedPktFrame {
    int type = 0;
    QByteArray payload;
    quint32 sequence = 0;

    // Strict UTF-8; when that fails, one character per byte (ISO 8859-1).
    QString payloadAsString() const;
};

// Collects the bytes of one connection and cuts complete frames out of them.
// Garbage before a magic is dropped for good; an incomplete frame stays buffered
// whole, from its magic on. Linear in the bytes received however often frames
// are taken: bytes are appended once, searched once, and an incomplete frame is
// not looked at again until its last byte is there. Not thread-safe: one per
// connection, its thread only.
class EncryptedPktBuffer {
public:
    // An empty chunk is ignored.
    void add(QByteArrayView bytes);
    void clear();
    // The complete frames buffered so far, in stream order (possibly none).
    QList<EncryptedPktFrame> takeFrames();

    qsizetype bufferedSize() const { return _data.size() - _start; }

private:
    void _compact();

    // Unconsumed bytes are _data[_start..]; what lies before is consumed.
    QByteArray _data;
    qsizetype _start = 0;
    // takeFrames() has nothing to do until this many bytes are buffered: the
    // length of the incomplete frame at _start, or a header's.
    qsizetype _needed = 0;
};

// No reply → false; otherwise true when the lower-cased reply contains "ok" with
// its double quotes.
bool encryptedControlLooksOk(const std::optional<QString>& reply);

// True when the payload, decoded like payloadAsString(), contains "photo" with its
// double quotes (case-sensitive). False for an empty payload.
bool isEncryptedPhotoPushPayload(QByteArrayView bytes);

// The last quoted string of a netcfg reply: its value, or nothing when there is
// no such string or it is exactly "error". The value may be empty.
std::optional<QString> encryptedNetcfgValueOf(const std::optional<QString>& reply);
// The same, only when the reply names `setting` (quoted) before that value: an
// answer about another setting is no answer to "netcfg_get setting".
std::optional<QString> encryptedNetcfgValueOf(const std::optional<QString>& reply, const QString& setting);

} // namespace ivro
