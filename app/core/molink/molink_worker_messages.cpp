/*
 * Packs each command and event into a flat QVariantList and unpacks it again at the receiving end.
 * Builders put a tag constant first and the payload after it; readers go through element, which
 * turns a foreign tag or a short list into an empty optional, so a receiver can try several
 * readers on one message. No state is kept between calls. Tags and element positions are the whole
 * contract, so a builder and its reader must change together.
 */
#include "core/molink/molink_worker_messages.h"

namespace ivro::MoLinkWorkerMessages {

namespace {

const QString startTag = QStringLiteral("start");
const QString stopTag = QStringLiteral("stop");
const QString readyTag = QStringLiteral("ready");
const QString stateTag = QStringLiteral("state");
const QString statusTag = QStringLiteral("status");
const QString logTag = QStringLiteral("log");
const QString fpsTag = QStringLiteral("fps");
const QString frameTag = QStringLiteral("frame");
const QString errorTag = QStringLiteral("error");
const QString stoppedTag = QStringLiteral("stopped");

// Holds only while reconnecting is the last enumerator: parseStateEvent would reject a state added
// after it.
constexpr int stateCount = int(MoLinkConnectionState::reconnecting) + 1;

// The empty test must come first, as first() needs an element. The type test stops toString() from
// converting, so a byte array spelling the tag does not match.
bool hasTag(const QVariantList& message, const QString& tag) {
    return !message.isEmpty() && message.first().typeId() == QMetaType::QString &&
           message.first().toString() == tag;
}

// Element 1 of a message with the tag; nothing otherwise.
template <typename T>
std::optional<T> element(const QVariantList& message, const QString& tag, qsizetype index = 1) {
    // A start message cut to tag and address has size 2: index 1 is read, index 2 gives nothing.
    if (!hasTag(message, tag) || message.size() <= index)
        return std::nullopt;
    return message.at(index).value<T>();
}

} // namespace

QVariantList startCommand(const QString& cameraIp, bool autoDiscover, bool logDebug) {
    return {startTag, cameraIp, autoDiscover, logDebug};
}
QVariantList stopCommand() {
    return {stopTag};
}
QVariantList readyEvent(QObject* commandEndpoint) {
    // Only the pointer travels; the message does not own the endpoint or keep it alive.
    return {readyTag, QVariant::fromValue(commandEndpoint)};
}
QVariantList stateEvent(MoLinkConnectionState state) {
    return {stateTag, int(state)};
}
QVariantList statusEvent(const QString& text) {
    return {statusTag, text};
}
QVariantList logEvent(const QString& text) {
    return {logTag, text};
}
QVariantList fpsEvent(qint64 count) {
    return {fpsTag, count};
}
QVariantList frameEvent(QByteArrayList jpegs) {
    // Wrapped as one element, so the whole batch sits at index 1 however many frames it holds.
    return {frameTag, QVariant::fromValue(std::move(jpegs))};
}
QVariantList errorEvent(const QString& text) {
    return {errorTag, text};
}
QVariantList stoppedEvent() {
    return {stoppedTag};
}

bool isStartCommand(const QVariantList& message) {
    return hasTag(message, startTag);
}
bool isStopCommand(const QVariantList& message) {
    return hasTag(message, stopTag);
}
bool isStoppedEvent(const QVariantList& message) {
    return hasTag(message, stoppedTag);
}

std::optional<QString> startCameraIp(const QVariantList& message) {
    return element<QString>(message, startTag, 1);
}
std::optional<bool> startAutoDiscover(const QVariantList& message) {
    return element<bool>(message, startTag, 2);
}
std::optional<bool> startLogDebug(const QVariantList& message) {
    return element<bool>(message, startTag, 3);
}

std::optional<QObject*> parseReadyEvent(const QVariantList& message) {
    // A null pointer under the tag still gives a filled optional, so a result does not prove the
    // endpoint is non-null.
    return element<QObject*>(message, readyTag);
}
std::optional<MoLinkConnectionState> parseStateEvent(const QVariantList& message) {
    const auto index = element<int>(message, stateTag);
    // Checked before the cast: -1 and stateCount give nothing, stateCount - 1 is reconnecting.
    if (!index || *index < 0 || *index >= stateCount)
        return std::nullopt;
    return MoLinkConnectionState(*index);
}
std::optional<QString> parseStatusEvent(const QVariantList& message) {
    return element<QString>(message, statusTag);
}
std::optional<QString> parseLogEvent(const QVariantList& message) {
    return element<QString>(message, logTag);
}
std::optional<qint64> parseFpsEvent(const QVariantList& message) {
    return element<qint64>(message, fpsTag);
}
std::optional<QByteArrayList> parseFrameEvent(const QVariantList& message) {
    return element<QByteArrayList>(message, frameTag);
}
std::optional<QString> parseErrorEvent(const QVariantList& message) {
    return element<QString>(message, errorTag);
}

} // namespace ivro::MoLinkWorkerMessages
