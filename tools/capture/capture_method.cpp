/*
 * Holds what the capture methods share: the list of sources, the environment Wi-Fi sources are
 * built with, the wait for a restarting scope, and flushed line output. The restart wait runs in
 * two phases over the same one-shot connection probe, first until a probe fails and then until one
 * succeeds.
 */
#include "capture_method.h"

#include "core/app_services.h"
#include "core/support/socket_tasks.h"

#include <QCoro/QCoroTimer>
#include <QTcpSocket>

#include <cstdio>

namespace ivro::capture {

QList<CaptureMethod> captureMethods() {
    // A new source joins here with its own CaptureMethod.
    return {usbCaptureMethod(), moLinkCaptureMethod(), ivroScopeCaptureMethod(), encryptedCaptureMethod(),
            scopeWifiCaptureMethod()};
}

WifiSourceEnvironment wifiSourceEnvironment(const CaptureContext& context) {
    // The program's own wiring, at its default video quality.
    AppServices services;
    services.paths = context.paths;
    services.host = context.host;
    return services.wifiSourceEnvironment();
}

namespace {

// One connection attempt, closed again at once.
QCoro::Task<bool> answers(const QString& host, quint16 port, std::chrono::milliseconds timeout) {
    QTcpSocket socket;
    const bool connected = co_await connectSocket(&socket, host, port, timeout);
    socket.abort();
    co_return connected;
}

} // namespace

QCoro::Task<bool> waitForScopeRestart(QString host, quint16 port, ScopeRestartLimits limits) {
    using Steady = std::chrono::steady_clock;
    const auto downBy = Steady::now() + limits.goesDownWithin;
    bool wentDown = false;
    while (Steady::now() < downBy) {
        // A probe may take four polls, 1 s at the default 250 ms, so a phase can overrun its limit
        // by about one probe and one sleep.
        const bool up = co_await answers(host, port, limits.poll * 4);
        if (!up) {
            wentDown = true;
            break;
        }
        co_await QCoro::sleepFor(limits.poll);
    }
    if (!wentDown)
        printError("note: the scope did not go away for its restart; carrying on");
    // The second limit starts counting only here, so a slow shutdown takes nothing from the time
    // to come back. If no outage was seen, the first accepted connection ends the wait.
    const auto backBy = Steady::now() + limits.comesBackWithin;
    while (Steady::now() < backBy) {
        const bool up = co_await answers(host, port, limits.poll * 4);
        if (up)
            co_return true;
        co_await QCoro::sleepFor(limits.poll);
    }
    co_return false;
}

void printLine(const QString& line) {
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

void printError(const QString& line) {
    std::fputs(qPrintable(line + '\n'), stderr);
    std::fflush(stderr);
}

} // namespace ivro::capture
