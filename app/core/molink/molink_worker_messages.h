#pragma once

#include "core/stream/stream_types.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>

namespace ivro {

// The messages between MoLinkClient and its worker. A message is a list whose
// first element is a text tag, the other elements following in a fixed order.
// Frames travel as QByteArray inside the list, so they cross the thread boundary
// by reference (implicit sharing) and are never copied on the way.
//
// Both ends are built together: an element of the wrong type under a matching
// tag is a programming error, not a case the readers handle.
namespace MoLinkWorkerMessages {

// Commands, client to worker.
QVariantList startCommand(const QString& cameraIp, bool autoDiscover = true, bool logDebug = false);
QVariantList stopCommand();

// Events, worker to client.
QVariantList readyEvent(QObject* commandEndpoint);
QVariantList stateEvent(MoLinkConnectionState state);
QVariantList statusEvent(const QString& text);
QVariantList logEvent(const QString& text);
QVariantList fpsEvent(qint64 count);
// The frames parsed since the last "frame" message, oldest first.
QVariantList frameEvent(QByteArrayList jpegs);
QVariantList errorEvent(const QString& text);
QVariantList stoppedEvent();

// True when the message is a non-empty list whose first element is the tag.
bool isStartCommand(const QVariantList& message);
bool isStopCommand(const QVariantList& message);
bool isStoppedEvent(const QVariantList& message);

// Elements 1, 2, 3 of a start command; nothing for another message or a missing element.
std::optional<QString> startCameraIp(const QVariantList& message);
std::optional<bool> startAutoDiscover(const QVariantList& message);
std::optional<bool> startLogDebug(const QVariantList& message);

// Element 1 when the tag matches, else nothing.
std::optional<QObject*> parseReadyEvent(const QVariantList& message);
// Also nothing for an index outside the states.
std::optional<MoLinkConnectionState> parseStateEvent(const QVariantList& message);
std::optional<QString> parseStatusEvent(const QVariantList& message);
std::optional<QString> parseLogEvent(const QVariantList& message);
std::optional<qint64> parseFpsEvent(const QVariantList& message);
std::optional<QByteArrayList> parseFrameEvent(const QVariantList& message);
std::optional<QString> parseErrorEvent(const QVariantList& message);

} // namespace MoLinkWorkerMessages

} // namespace ivro
