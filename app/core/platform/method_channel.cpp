/*
 * Carries method calls over a messenger and turns each reply into a value or an exception.
 * MethodChannel hands copies of its name and weak messenger pointer to a free coroutine, which
 * sends the call and sorts the reply by kind. With the messenger gone, a call fails with an
 * exception, while setting a handler does nothing.
 */
#include "core/platform/method_channel.h"

namespace ivro {

namespace {

QCoro::Task<EncodableValue> invokeOn(QPointer<BinaryMessenger> messenger, QString channel, MethodCall call) {
    if (!messenger)
        throw MethodChannelError(BinaryMessenger::kChannelClosed,
                                 QStringLiteral("Channel %1 has no messenger").arg(channel));
    // Copied before the call is moved away, because the not-implemented error below still needs
    // the name.
    const QString method = call.method();
    MethodResult reply = co_await messenger->invokeMethod(channel, std::move(call));
    switch (reply.kind()) {
    case MethodResult::Kind::Success:
        co_return reply.value();
    case MethodResult::Kind::Error:
        throw MethodChannelError(reply.errorCode(), reply.errorMessage(), reply.errorDetails());
    case MethodResult::Kind::NotImplemented:
        break;
    }
    throw MethodNotImplementedError(channel, method);
}

} // namespace

// The base class is initialised before the members, so the text is picked from code and message
// before either is moved from.
MethodChannelError::MethodChannelError(QString code, QString message, std::optional<EncodableValue> details)
    : IvroError(message.isEmpty() ? code : message), _code(std::move(code)), _message(std::move(message)),
      _details(std::move(details)) {}

MethodNotImplementedError::MethodNotImplementedError(QString channel, QString method)
    : IvroError(QStringLiteral("Channel %1 does not implement %2").arg(channel, method)),
      _channel(std::move(channel)), _method(std::move(method)) {}

MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger)
    : _name(std::move(name)), _messenger(messenger) {}

QCoro::Task<EncodableValue> MethodChannel::invokeMethod(QString method, EncodableValue arguments) const {
    // Everything the call needs is copied here, before anything suspends.
    return invokeOn(_messenger, _name, MethodCall(std::move(method), std::move(arguments)));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler, QThread* handlerThread) const {
    if (_messenger)
        _messenger->setMethodCallHandler(_name, std::move(handler), handlerThread);
}

} // namespace ivro
