#pragma once

#include "core/platform/method_call.h"
#include "core/platform/method_result.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace ivro {

// Runs on the handler's thread and gives the reply. It must not throw; if it does,
// the caller gets an error reply with the code "handler_failed".
using MethodCallHandler = std::function<MethodResult(const MethodCall&)>;

// Carries method calls between the app module and the host by channel name.
//
// Threads: the messenger lives on the UI thread and its member functions are
// called there. A handler runs on the thread given when it was registered (the
// messenger's own when none); replies come back to the caller's event loop. Calls
// to one channel reach its handler one at a time, in the order they were sent.
// Values cross threads by value; QByteArray payloads are shared, not copied.
//
// Nothing here blocks: a caller only ever suspends. A call that will never reach a
// handler (handler removed or replaced, messenger destroyed, handler thread gone)
// resumes with the error code "channel_closed"; a call the handler has already
// started still gets the handler's reply.
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannelClosed = QStringLiteral("channel_closed");
    static inline const QString kHandlerFailed = QStringLiteral("handler_failed");

    explicit BinaryMessenger(QObject* parent = nullptr);
    ~BinaryMessenger() override;

    // Registers (or replaces, or with an empty handler removes) the handler of a
    // channel. Calls still waiting for the previous handler end with "channel_closed";
    // one it is running keeps its reply.
    // The handler thread must outlive the registration.
    void setMethodCallHandler(const QString& channel, MethodCallHandler handler,
                              QThread* handlerThread = nullptr);
    bool hasMethodCallHandler(const QString& channel) const { return _endpoints.contains(channel); }

    // Sends a call and resumes with the reply on the caller's thread, never before
    // the caller returns to its event loop. A channel without a handler replies
    // "not implemented".
    QCoro::Task<MethodResult> invokeMethod(QString channel, MethodCall call);

    // Internals, named here so the implementation's helpers can reach them.
    struct Endpoint;
    struct PendingCall;

private:
    void _closeChannel(const QString& channel);

    QHash<QString, std::shared_ptr<Endpoint>> _endpoints;
    // Calls sent and not answered yet, so closing a channel can answer them.
    struct InFlight {
        QString channel;
        std::weak_ptr<PendingCall> call;
    };
    std::vector<InFlight> _inFlight;
};

} // namespace ivro
