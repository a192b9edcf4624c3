#pragma once

#include "core/platform/binary_messenger.h"
#include "core/support/errors.h"

#include <QPointer>

#include <optional>

namespace ivro {

// An error reply, raised to the caller. Its text (for status lines) is the reply's
// message, or its code when the message is empty.
class MethodChannelError : public IvroError {
public:
    MethodChannelError(QString code, QString message, std::optional<EncodableValue> details = std::nullopt);

    const QString& code() const { return _code; }
    const QString& message() const { return _message; }
    const std::optional<EncodableValue>& details() const { return _details; }

private:
    QString _code;
    QString _message;
    std::optional<EncodableValue> _details;
};

// The other end does not handle the method (or nobody listens on the channel).
// Not a MethodChannelError, so a catch for error replies does not take it by accident.
class MethodNotImplementedError : public IvroError {
public:
    MethodNotImplementedError(QString channel, QString method);

    const QString& channel() const { return _channel; }
    const QString& method() const { return _method; }

private:
    QString _channel;
    QString _method;
};

// A named channel on a messenger. Cheap to copy; holds no state of its own.
class MethodChannel {
public:
    MethodChannel(QString name, BinaryMessenger* messenger);

    const QString& name() const { return _name; }
    BinaryMessenger* messenger() const { return _messenger; }

    // Sends the call and gives the success value. Throws MethodChannelError for an
    // error reply (code "channel_closed" when the messenger is gone) and
    // MethodNotImplementedError for a not-implemented one. The channel object may
    // be destroyed while the call is under way.
    QCoro::Task<EncodableValue> invokeMethod(QString method, EncodableValue arguments = {}) const;

    // See BinaryMessenger::setMethodCallHandler.
    void setMethodCallHandler(MethodCallHandler handler, QThread* handlerThread = nullptr) const;

private:
    QString _name;
    QPointer<BinaryMessenger> _messenger;
};

} // namespace ivro
