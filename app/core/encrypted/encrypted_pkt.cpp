/*
 * Builds request frames, cuts received frames out of a byte stream and reads the text of replies
 * and notices. Bytes enter through add(); takeFrames() scans from _start for a magic, copies out
 * complete frames and leaves an unfinished one for a later call. _needed lets calls made too early
 * return at once, and _compact() frees consumed space. The text helpers hold no state and work on
 * one payload or reply at a time.
 */
#include "core/encrypted/encrypted_pkt.h"

#include <QStringDecoder>

namespace ivro {

namespace {

void appendU32Be(QByteArray& out, quint32 value) {
    out.append(char((value >> 24) & 0xFF));
    out.append(char((value >> 16) & 0xFF));
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

// The caller must make sure that four bytes are there from i on.
bool magicAt(QByteArrayView bytes, qsizetype i) {
    return bytes[i] == EncryptedPkt::magic[0] && bytes[i + 1] == EncryptedPkt::magic[1] &&
           bytes[i + 2] == EncryptedPkt::magic[2] && bytes[i + 3] == EncryptedPkt::magic[3];
}

QString decodeStrictUtf8OrLatin1(QByteArrayView bytes) {
    // A leading byte-order mark is part of the text, not something to strip.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Storing the result in a QString runs the conversion, so hasError() is meaningful only
    // afterwards. Being stateless, the decoder also reports a sequence cut off at the end: a lone
    // byte 0xE9 fails as UTF-8 and becomes é as Latin-1.
    QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

QByteArray buildEncryptedCmdRequest(const QString& command, std::uint64_t sequence) {
    const QByteArray text = command.toUtf8();
    QByteArray out;
    out.reserve(EncryptedPkt::headerSize + text.size());
    // The explicit length keeps the magic's final zero byte, at which a plain C-string append
    // would stop.
    out.append(EncryptedPkt::magic, 4);
    appendU32Be(out, quint32(sequence & 0xFFFFFFFFu));
    out.append(char(EncryptedPkt::typeCommandRequest));
    // Counts UTF-8 bytes, not characters: a command of one é has length 2.
    appendU32Be(out, quint32(text.size()));
    out.append(text);
    return out;
}

quint32 _readU32Be(QByteArrayView bytes, qsizetype offset) {
    // Without uchar, a platform with signed char would widen byte 0x80 to 0xFFFFFF80 and spoil the
    // higher bytes.
    return (quint32(uchar(bytes[offset])) << 24) | (quint32(uchar(bytes[offset + 1])) << 16) |
           (quint32(uchar(bytes[offset + 2])) << 8) | quint32(uchar(bytes[offset + 3]));
}

QString EncryptedPktFrame::payloadAsString() const {
    return decodeStrictUtf8OrLatin1(payload);
}

void EncryptedPktBuffer::add(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    _data.append(bytes);
}

void EncryptedPktBuffer::clear() {
    _data = QByteArray();
    _start = 0;
    // A leftover value would make the next connection wait for the length of the old one's frame.
    _needed = 0;
}

QList<EncryptedPktFrame> EncryptedPktBuffer::takeFrames() {
    QList<EncryptedPktFrame> frames;
    // Still short of the incomplete frame (or header) found last time.
    if (bufferedSize() < _needed)
        return frames;
    const QByteArrayView data(_data);
    qsizetype i = _start;
    _needed = 0;
    // Up to 12 bytes can remain unsearched, so a magic or header split between chunks is still
    // found when the rest arrives.
    while (data.size() - i >= EncryptedPkt::headerSize) {
        if (!magicAt(data, i)) {
            ++i;
            continue;
        }
        const quint32 length = _readU32Be(data, i + 9);
        if (length > EncryptedPkt::maxPayloadSize) {
            // Skips one byte only, since a real magic may begin inside the bytes just read as a
            // header.
            ++i;
            continue;
        }
        if (data.size() - i < EncryptedPkt::headerSize + qsizetype(length)) {
            // With a length of 100 and 40 bytes buffered this becomes 113, and the scan resumes
            // only when that many are there.
            _needed = EncryptedPkt::headerSize + qsizetype(length);
            break;
        }
        EncryptedPktFrame frame;
        frame.type = uchar(data[i + 8]);
        frame.sequence = _readU32Be(data, i + 4);
        // The copy is needed because data only views _data, which _compact() may shift or release.
        frame.payload = data.sliced(i + EncryptedPkt::headerSize, length).toByteArray();
        frames.append(std::move(frame));
        i += EncryptedPkt::headerSize + length;
    }
    if (_needed == 0)
        _needed = EncryptedPkt::headerSize;
    _start = i;
    _compact();
    return frames;
}

void EncryptedPktBuffer::_compact() {
    if (_start == _data.size()) {
        // Everything taken: start over, in the same storage unless a large frame
        // made it big.
        if (_data.capacity() > 64 * 1024)
            _data = QByteArray();
        else
            _data.resize(0);
        _start = 0;
        return;
    }
    // Moving the rest to the front costs no more than the bytes consumed before it.
    if (_start >= _data.size() - _start) {
        // With 1000 bytes and _start at 600 the remaining 400 move; with _start at 300 nothing
        // moves and _start alone marks what is consumed.
        _data.remove(0, _start);
        _start = 0;
    }
}

bool encryptedControlLooksOk(const std::optional<QString>& reply) {
    if (!reply)
        return false;
    return reply->toLower().contains(QLatin1String("\"ok\""));
}

bool isEncryptedPhotoPushPayload(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return false;
    return decodeStrictUtf8OrLatin1(bytes).contains(QLatin1String("\"photo\""));
}

namespace {

// Where the last quoted string of the reply opens and closes, or nothing.
std::optional<std::pair<qsizetype, qsizetype>> lastQuoted(const QString& reply) {
    const qsizetype last = reply.lastIndexOf(QLatin1Char('"'));
    // Index 0 is refused as well: no quote can come before it, and a start of -1 would make
    // lastIndexOf() search from the end.
    if (last <= 0)
        return std::nullopt;
    const qsizetype previous = reply.lastIndexOf(QLatin1Char('"'), last - 1);
    if (previous < 0)
        return std::nullopt;
    return std::pair{previous, last};
}

} // namespace

std::optional<QString> encryptedNetcfgValueOf(const std::optional<QString>& reply) {
    if (!reply || reply->isEmpty())
        return std::nullopt;
    const auto quoted = lastQuoted(*reply);
    if (!quoted)
        return std::nullopt;
    // For {"a":"on"} the quotes are at 5 and 8, so mid(6, 2) gives on.
    QString value = reply->mid(quoted->first + 1, quoted->second - quoted->first - 1);
    if (value == QLatin1String("error"))
        return std::nullopt;
    return value;
}

std::optional<QString> encryptedNetcfgValueOf(const std::optional<QString>& reply, const QString& setting) {
    if (!reply || reply->isEmpty() || setting.isEmpty())
        return std::nullopt;
    const auto quoted = lastQuoted(*reply);
    if (!quoted)
        return std::nullopt;
    // The name, in quotes, must end before the value's opening quote.
    const QString name = QLatin1Char('"') + setting + QLatin1Char('"');
    // For {"a":"on"} and setting a, the quoted name has 3 characters, so the search starts at 5 -
    // 3 = 2 and finds it at 1. A negative start must be refused, because lastIndexOf() would count
    // it from the end.
    const qsizetype lastStart = quoted->first - name.size();
    if (lastStart < 0 || reply->lastIndexOf(name, lastStart) < 0)
        return std::nullopt;
    return encryptedNetcfgValueOf(reply);
}

} // namespace ivro
