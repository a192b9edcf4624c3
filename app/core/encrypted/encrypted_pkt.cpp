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

bool magicAt(QByteArrayView bytes, qsizetype i) {
    return bytes[i] == EncryptedPkt::magic[0] && bytes[i + 1] == EncryptedPkt::magic[1] &&
           bytes[i + 2] == EncryptedPkt::magic[2] && bytes[i + 3] == EncryptedPkt::magic[3];
}

QString decodeStrictUtf8OrLatin1(QByteArrayView bytes) {
    // A leading byte-order mark is part of the text, not something to strip.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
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
    out.append(EncryptedPkt::magic, 4);
    appendU32Be(out, quint32(sequence & 0xFFFFFFFFu));
    out.append(char(EncryptedPkt::typeCommandRequest));
    appendU32Be(out, quint32(text.size()));
    out.append(text);
    return out;
}

quint32 _readU32Be(QByteArrayView bytes, qsizetype offset) {
    return (quint32(uchar(bytes[offset])) << 24) | (quint32(uchar(bytes[offset + 1])) << 16) |
           (quint32(uchar(bytes[offset + 2])) << 8) | quint32(uchar(bytes[offset + 3]));
}

QString EncryptedPktFrame::payloadAsString() const {
    return decodeStrictUtf8OrLatin1(payload);
}

void EncryptedPktBuffer::add(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    _chunks.append(bytes.toByteArray());
}

void EncryptedPktBuffer::clear() {
    _chunks.clear();
}

qsizetype EncryptedPktBuffer::bufferedSize() const {
    qsizetype size = 0;
    for (const QByteArray& chunk : _chunks)
        size += chunk.size();
    return size;
}

QList<EncryptedPktFrame> EncryptedPktBuffer::takeFrames() {
    QByteArray all;
    if (_chunks.size() == 1) {
        all = std::move(_chunks.front());
    } else {
        all.reserve(bufferedSize());
        for (const QByteArray& chunk : std::as_const(_chunks))
            all.append(chunk);
    }
    _chunks.clear();

    QList<EncryptedPktFrame> frames;
    const QByteArrayView data(all);
    qsizetype i = 0;
    while (data.size() - i >= EncryptedPkt::headerSize) {
        if (!magicAt(data, i)) {
            ++i;
            continue;
        }
        const quint32 length = _readU32Be(data, i + 9);
        if (length > EncryptedPkt::maxPayloadSize) {
            ++i;
            continue;
        }
        if (data.size() - i < EncryptedPkt::headerSize + qsizetype(length))
            break;
        EncryptedPktFrame frame;
        frame.type = uchar(data[i + 8]);
        frame.payload = data.sliced(i + EncryptedPkt::headerSize, length).toByteArray();
        frames.append(std::move(frame));
        i += EncryptedPkt::headerSize + length;
    }
    if (i < data.size())
        _chunks.append(i == 0 ? all : all.sliced(i));
    return frames;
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

std::optional<QString> encryptedNetcfgValueOf(const std::optional<QString>& reply) {
    if (!reply || reply->isEmpty())
        return std::nullopt;
    const qsizetype last = reply->lastIndexOf(QLatin1Char('"'));
    if (last <= 0)
        return std::nullopt;
    const qsizetype previous = reply->lastIndexOf(QLatin1Char('"'), last - 1);
    if (previous < 0)
        return std::nullopt;
    QString value = reply->mid(previous + 1, last - previous - 1);
    if (value == QLatin1String("error"))
        return std::nullopt;
    return value;
}

} // namespace ivro
